#include "encoding/record_assembler.h"

#include <cstring>

#include "encoding/coding.h"

namespace vantlepack {

namespace {

// A stretch of blanks becomes 0xFE for each full 126 while more than 126
// remain, then one byte for the rest; 126 itself is a lone 0xFE.
void write_blank_run(record_assembler& a) {
  int run = a.blank_run;
  if (run == 0) return;
  unsigned char* p = a.record + a.write_pos;
  while (run > longest_run) {
    *p++ = 0x80 + longest_run;
    run -= longest_run;
  }
  *p++ = static_cast<unsigned char>(0x80 + run);
  a.write_pos = static_cast<int>(p - a.record);
  a.blank_run = 0;
}

}  // namespace

void append_name(record_assembler& a, const unsigned char* name, int n) {
  if (n == 0) return;
  std::memcpy(a.record + a.write_pos, name, static_cast<std::size_t>(n));
  a.write_pos += n;
  a.record[a.write_pos - 1] |= 0x80;
}

void append_literal(record_assembler& a, unsigned char c) {
  write_blank_run(a);
  a.record[a.write_pos++] = c;
}

void append_literals(record_assembler& a, const unsigned char* cells, int n) {
  write_blank_run(a);
  // Words are short: whole 16-byte chunks beat a call of memcpy for each.
  // What a chunk writes past the literals is overwritten later or never sent.
  unsigned char* out = a.record + a.write_pos;
  for (int i = 0; i < n; i += literal_slack) std::memcpy(out + i, cells + i, literal_slack);
  a.write_pos += n;
}

bool finish_record(record_assembler& a, std::FILE* out) {
  a.record[a.write_pos++] = end_byte;
  const int length = a.write_pos;
  encode_fixed16(a.record, static_cast<std::uint16_t>(length));
  a.write_pos = 2;
  return std::fwrite(a.record, 1, static_cast<std::size_t>(length), out) ==
         static_cast<std::size_t>(length);
}

}  // namespace vantlepack
