// Feeds arbitrary bytes to encode_pages through in-memory streams and traps on
// anything a page record file or its messages must never show: a difference
// from the plain model, records that do not tile the file, a length out of
// range, a missing end byte, a body of more cells than a page holds, or a
// message of any other kind. The source check walks the same input and must
// find a page wherever a record is written, and every loss at a line and
// column of the input; the converter must warn of exactly the pages whose
// records a display reads otherwise, and every vector path must write the
// same bytes. A source that the check passes must give records that show
// exactly the names and rows that its author sees. The sanitizers catch the
// rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/finding.h"
#include "encoding/page_encoder.h"
#include "encoding/source_check.h"
#include "encoding/vector_path.h"
#include "tests/memory_stream.h"
#include "tests/readback_check.h"
#include "tests/reference_model.h"
#include "tests/source_view.h"

namespace {

using vantlepack::encode_status;

constexpr std::size_t min_record_bytes = 4;  // framing and one name or body byte
constexpr std::size_t max_record_bytes = 980;
constexpr std::size_t max_name_bytes = 41;
constexpr std::size_t page_cells = 936;
constexpr unsigned char end_byte = 0xFF;
constexpr std::string_view page_prefix = "Vantle Page: ";
constexpr std::string_view too_many = "Too many lines, ignored.";

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool is_run_byte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Returns the page names in the order of their messages; traps on a line that
// is neither a page message nor the dropped-row message.
std::vector<std::string_view> page_names(std::string_view messages) {
  std::vector<std::string_view> names;
  while (!messages.empty()) {
    const std::size_t end = messages.find('\n');
    check(end != std::string_view::npos);
    const std::string_view line = messages.substr(0, end);
    messages.remove_prefix(end + 1);
    if (line == too_many) continue;
    check(line.size() > page_prefix.size() && line.starts_with(page_prefix) && line.ends_with('.'));
    const std::string_view name =
        line.substr(page_prefix.size(), line.size() - page_prefix.size() - 1);
    check(name.size() <= max_name_bytes);
    check(name.find_first_of(std::string_view(" \r\n\0", 4)) == std::string_view::npos);
    names.push_back(name);
  }
  return names;
}

// Walks the records by their length fields to exactly the end of the file.
//
// The name length cannot be read from the record: a name may be empty, and
// names and bodies may hold source bytes with bit 7 set, which look like the
// name's marked last byte. It is taken from the messages instead: every page
// message opens one page, and every page is written, in order, except a last
// page whose record stayed empty, which only a page with an empty name can be.
//
// Counting the cells of a body is only sound when every byte from 0x81 to
// 0xFE in it is a run byte, that is when the source holds no byte with bit 7
// set (`plain_source`); otherwise each byte is at least one cell, which bounds
// the body's size alone.
void check_records(std::string_view records, const std::vector<std::string_view>& names,
                   bool plain_source) {
  std::size_t pos = 0;
  std::size_t page = 0;
  while (pos < records.size()) {
    check(records.size() - pos >= 2);
    const auto* bytes = reinterpret_cast<const unsigned char*>(records.data() + pos);
    const std::size_t length = bytes[0] | (bytes[1] << 8);
    check(length >= min_record_bytes && length <= max_record_bytes);
    check(length <= records.size() - pos);
    check(bytes[length - 1] == end_byte);

    check(page < names.size());
    const std::string_view name = names[page++];
    check(length >= 3 + name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto expected = static_cast<unsigned char>(name[i]);
      check(bytes[2 + i] == (i + 1 == name.size() ? (expected | 0x80) : expected));
    }

    const unsigned char* body = bytes + 2 + name.size();
    const std::size_t body_bytes = length - 3 - name.size();
    check(body_bytes <= page_cells);
    std::size_t cells = 0;
    for (std::size_t i = 0; i < body_bytes; ++i) {
      check(body[i] != ' ');  // a blank is never a literal
      if (!plain_source) continue;
      check(body[i] != 0x80 && body[i] != end_byte);
      if (is_run_byte(body[i])) {
        cells += body[i] - 0x80u;
        // Only full runs of 126 are ever followed by more run bytes.
        check(body[i] == 0xFE || i + 1 == body_bytes || !is_run_byte(body[i + 1]));
      } else {
        ++cells;
      }
    }
    if (plain_source) {
      check(cells <= page_cells);
      // Blanks after the last non-blank cell are never written.
      check(body_bytes == 0 || !is_run_byte(body[body_bytes - 1]));
    }
    pos += length;
  }
  check(pos == records.size());
  check(page == names.size() || (page + 1 == names.size() && names.back().empty()));
}

// Walks `source` with the source check; returns the pages it finds written.
std::size_t checked_pages(std::string_view source) {
  static vantlepack::line_reader reader;
  std::string copy(source);
  copy.push_back('\0');  // fmemopen wants a buffer, even for an empty source
  std::FILE* in = fmemopen(copy.data(), source.size(), "rb");
  check(in != nullptr);
  vantlepack::source_checker c;
  vantlepack::start_source_check(c, reader, in);
  std::size_t lines = 1;
  for (const char b : source) lines += b == '\n' ? 1 : 0;
  std::size_t pages = 0;
  for (;;) {
    const vantlepack::source_event e = vantlepack::next_source_event(c);
    if (e.kind == vantlepack::source_event_kind::end) break;
    check(e.kind != vantlepack::source_event_kind::read_failed);
    check(e.line >= 1 && static_cast<std::size_t>(e.line) <= lines);
    if (e.kind == vantlepack::source_event_kind::page_written) {
      ++pages;
    } else {
      check(e.column >= 1 && static_cast<std::size_t>(e.column) <= source.size());
    }
  }
  std::fclose(in);
  return pages;
}

std::size_t record_count(std::string_view records) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos + 1 < records.size(); ++n) {
    pos += static_cast<unsigned char>(records[pos]) |
           (static_cast<unsigned char>(records[pos + 1]) << 8);
  }
  return n;
}

void check_conversion(std::string_view source, bool plain_source) {
  const vantlepack::testing::encoded result = vantlepack::testing::encode_bytes(source);
  const vantlepack::testing::model_output model = vantlepack::testing::model_encode(source);
  check(result.status == encode_status::ok);
  check(result.records == model.records);
  check(result.messages == model.messages);
  check_records(result.records, page_names(result.messages), plain_source);
  check(checked_pages(source) == record_count(result.records));
  // Exactly the pages that a display reads otherwise are warned of.
  check(vantlepack::testing::readback_mismatch(source).empty());
  // Nothing told, nothing lost.
  const long findings = vantlepack::check_source_buffer(
      reinterpret_cast<const unsigned char*>(source.data()), source.size(), 0,
      [](void*, const vantlepack::finding&) {}, nullptr);
  check(findings >= 0);
  if (findings == 0) {
    check(
        vantlepack::testing::records_differ(result.records, vantlepack::testing::pages_seen(source))
            .empty());
  }
  // Every vector path that the machine has writes the very same bytes.
  for (const auto path : vantlepack::all_vector_paths) {
    if (path == vantlepack::best_vector_path() || !vantlepack::use_vector_path_for_testing(path)) {
      continue;
    }
    const vantlepack::testing::encoded other = vantlepack::testing::encode_bytes(source);
    vantlepack::use_vector_path_for_testing(vantlepack::best_vector_path());
    check(other.status == result.status && other.records == result.records &&
          other.messages == result.messages);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  bool plain = true;
  for (const char c : source) plain = plain && (static_cast<unsigned char>(c) & 0x80) == 0;
  check_conversion(source, plain);
  // The same input with bit 7 cleared throughout, so that every input also
  // gets its cells counted exactly.
  if (!plain) {
    std::string masked(source);
    for (char& c : masked) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    check_conversion(masked, true);
  }
  return 0;
}
