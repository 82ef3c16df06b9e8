/*
 * Builds one page record in the assembler's buffer and hands it to a stream. The name goes first;
 * after it, blanks are only counted until a literal forces them out as run bytes. The two tables
 * are filled at compile time for the header's inline functions.
 */
#include "encoding/record_assembler.h"

#include <cstring>

namespace vantlepack {

namespace {

constexpr blank_run_codes make_blank_run_codes() {
  blank_run_codes c{};
  for (int run = 0; run <= page_cells; ++run) {
    unsigned char bytes[8] = {};
    for (unsigned char& b : bytes) b = last_run_byte;
    const auto n = static_cast<int>(put_run_bytes(bytes, run) - bytes);
    // The first byte lowest, as store_word stores it first.
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
    // For a run of 127 the word holds FE 81 and then six FE, with a count of 2.
    c.bytes[run] = word;
    c.count[run] = static_cast<unsigned char>(n);
  }
  return c;
}
// 936 cells at 126 a byte need 8 bytes, exactly one word.
static_assert((page_cells + longest_run - 1) / longest_run <= 8, "a page's run fits a word");

}  // namespace

constinit const name_marks name_last_byte_marks = [] {
  name_marks m{};
  m.bytes[name_mark_at] = name_mark;
  return m;
}();

constinit const blank_run_codes blank_run_code = make_blank_run_codes();

void write_blank_run(record_assembler& a) {
  a.write_pos = static_cast<int>(put_run_bytes(a.record + a.write_pos, a.blank_run) - a.record);
  a.blank_run = 0;
}

void append_literal(record_assembler& a, unsigned char c) {
  write_blank_run(a);
  a.record[a.write_pos++] = c;
}

void append_name(record_assembler& a, const unsigned char* name, int n) {
  // Without this return the mark would land on record[1], a length byte.
  if (n == 0) return;
  std::memcpy(a.record + a.write_pos, name, static_cast<std::size_t>(n));
  a.write_pos += n;
  a.record[a.write_pos - 1] |= name_mark;
}

void code_single_blanks(const unsigned char* cells, unsigned char* coded) {
  static_assert(max_cells_at_once % 16 == 0, "the cells are whole steps");
  code_blanks(cells, coded, max_cells_at_once);
}

void append_cells(record_assembler& a, const unsigned char* cells, std::uint64_t blanks, int n) {
  alignas(16) unsigned char coded[coded_cells_readable];
  code_single_blanks(cells, coded);
  // What the copies read past the coded cells is copied and never counted.
  std::memset(coded + max_cells_at_once, 0, coded_cells_readable - max_cells_at_once);
  append_coded_cells(a, coded, blanks, n);
}

bool finish_record(record_assembler& a, std::FILE* out) {
  // Closing resets write_pos first, so the assembler is empty even when the write fails.
  const int length = close_record(a);
  return std::fwrite(a.record, 1, static_cast<std::size_t>(length), out) ==
         static_cast<std::size_t>(length);
}

}  // namespace vantlepack
