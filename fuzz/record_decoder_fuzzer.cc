// Reads arbitrary bytes as a page record file and writes each undamaged page
// back as a source, reading on past damage whose frame is sound, and traps
// on anything that must never happen: a decoded page out of its bounds, a
// refusal without a reason of its own (the text failing the check of its
// record), a reason, place or text other than coding the page again gives,
// or an accepted page whose text, or the texts of all
// accepted pages back to back, convert into other bytes than the records
// they came from. The sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "encoding/record_assembler.h"
#include "encoding/record_decoder.h"
#include "encoding/source_writer.h"
#include "tests/memory_stream.h"

namespace {

using vantlepack::decoded_page;
using vantlepack::record_damage;
using vantlepack::source_refusal;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_page(const decoded_page& page) {
  check(page.name_size >= 0 && page.name_size <= vantlepack::max_name_bytes);
  check(page.cells_written >= 0 && page.cells_written <= vantlepack::page_cells);
  for (int i = page.cells_written; i < vantlepack::page_cells; ++i) check(page.cells[i] == ' ');
}

std::string as_string(const unsigned char* bytes, int n) {
  return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vantlepack::record_reader reader;
  static decoded_page page;
  static vantlepack::source_writer writer;
  static vantlepack::source_writer by_coding;

  std::string file(reinterpret_cast<const char*>(data), size);
  file.push_back(' ');  // fmemopen wants a buffer, even for an empty file
  std::FILE* in = fmemopen(file.data(), size, "rb");
  check(in != nullptr);
  vantlepack::start_record_reader(reader, in);

  std::string texts;
  std::string records;
  record_damage damage = record_damage::none;
  vantlepack::read_result r;
  for (;;) {
    r = vantlepack::read_record(reader, page, damage);
    if (r == vantlepack::read_result::damaged) {
      // A sound frame: the record was read whole, and the next follows it.
      check(vantlepack::frame_is_sound(damage));
      check(reader.size == reader.length && reader.record[reader.size - 1] == 0xFF);
      continue;
    }
    if (r != vantlepack::read_result::page) break;
    check(reader.size == reader.length);
    check_page(page);
    const source_refusal refusal =
        vantlepack::write_page_source(writer, page, reader.record, reader.size);
    check(refusal != source_refusal::converts_otherwise);
    // The decision told from the record's bytes is the one that coding the
    // page again makes, reason, place and text.
    const source_refusal model =
        vantlepack::write_page_source_by_coding(by_coding, page, reader.record, reader.size);
    check(model == refusal && by_coding.at == writer.at && by_coding.size == writer.size);
    check(std::memcmp(by_coding.text, writer.text, static_cast<std::size_t>(writer.size)) == 0);
    if (refusal != source_refusal::none) {
      check(writer.size == 0);
      continue;
    }
    const std::string text = as_string(writer.text, writer.size);
    const std::string record = as_string(reader.record, reader.size);
    check(vantlepack::testing::encode_bytes(text).records == record);
    texts += text;
    records += record;
  }
  check(r == vantlepack::read_result::end || r == vantlepack::read_result::broken);
  if (r == vantlepack::read_result::broken) {
    check(!vantlepack::frame_is_sound(damage));
    check(reader.offset >= 0 && static_cast<std::size_t>(reader.offset) < size);
  }
  std::fclose(in);
  check(vantlepack::testing::encode_bytes(texts).records == records);
  return 0;
}
