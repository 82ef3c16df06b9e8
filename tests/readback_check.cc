/*
 * Checks the encoder's warnings by comparing two sets of page and line pairs. One set is parsed
 * from the warning text, the other comes from decoding each record of the model and comparing it
 * with the page it was built from. The records of encoder and model are compared first, so that
 * both sets speak of the same bytes.
 */
#include "tests/readback_check.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "encoding/record_decoder.h"
#include "tests/memory_stream.h"
#include "tests/reference_model.h"

namespace vantlepack::testing {

namespace {

using page_and_line = std::pair<long, long>;

// (N, LINE) of each "SOURCE:LINE: warning: a display reads page N otherwise:"
// line; (-1, -1) for a line of any other shape.
std::set<page_and_line> warned_pages(const std::string& warnings) {
  std::set<page_and_line> pages;
  std::size_t at = 0;
  while (at < warnings.size()) {
    const std::size_t end = warnings.find('\n', at);
    const std::string line = warnings.substr(at, end - at);
    long source_line = 0;
    long page = 0;
    if (std::sscanf(line.c_str(), "SOURCE:%ld: warning: a display reads page %ld otherwise: ",
                    &source_line, &page) == 2) {
      pages.insert({page, source_line});
    } else {
      // No page of the model has number -1, so a line of another shape makes the two sets differ.
      pages.insert({-1, -1});
    }
    at = end == std::string::npos ? warnings.size() : end + 1;
  }
  return pages;
}

// (N, the line of its name) of each page whose record a reader decodes to
// anything but the model's page.
std::set<page_and_line> misread_pages(const model_output& model) {
  std::set<page_and_line> pages;
  std::size_t at = 0;
  for (std::size_t k = 0; k < model.pages.size(); ++k) {
    const std::string_view record = std::string_view(model.records).substr(at);
    if (misread(record, model.pages[k])) {
      pages.insert({static_cast<long>(k) + 1, model.pages[k].name_line});
    }
    // The first two bytes give the record's whole length, low byte first: 0x2C 0x01 steps 300
    // bytes on, to the next record.
    at += static_cast<unsigned char>(record[0]) | static_cast<unsigned char>(record[1]) << 8;
  }
  return pages;
}

}  // namespace

bool misread(std::string_view record, const model_page& page) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
  const int length = bytes[0] | bytes[1] << 8;
  decoded_page decoded;
  // The order matters: name and cells are looked at only once the decoder has reported no damage.
  return decode_record(bytes, length, decoded) != record_damage::none ||
         std::string(reinterpret_cast<const char*>(decoded.name),
                     static_cast<std::size_t>(decoded.name_size)) != page.name ||
         std::memcmp(decoded.cells, page.cells.data(), page_cells) != 0;
}

std::string readback_mismatch(std::string_view source) {
  std::string warnings;
  const encoded fast = encode_bytes(source, &warnings);
  const model_output model = model_encode(source);
  if (fast.records != model.records) return "records differ from the model's";
  if (warned_pages(warnings) != misread_pages(model)) {
    return std::to_string(warned_pages(warnings).size()) + " pages warned, " +
           std::to_string(misread_pages(model).size()) + " misread:\n" + warnings;
  }
  return "";
}

}  // namespace vantlepack::testing
