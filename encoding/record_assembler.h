// The page record and the assembler that builds one record at a time.
//
// A page record is laid out as
//   length   2 bytes, low byte first: the size of the whole record
//   name     0 to 41 bytes; bit 7 of the last one is set
//   body     cell codes: 0x81..0xFE is a run of (value - 0x80) blank cells,
//            any other value but 0xFF is one cell holding that byte
//   end      0xFF
// Blank cells after the last non-blank cell are never written.
#ifndef VANTLEPACK_ENCODING_RECORD_ASSEMBLER_H_
#define VANTLEPACK_ENCODING_RECORD_ASSEMBLER_H_

#include <cstdio>

namespace vantlepack {

inline constexpr int page_rows = 24;
inline constexpr int page_columns = 39;
inline constexpr int page_cells = page_rows * page_columns;  // 936
inline constexpr int max_name_bytes = 41;
inline constexpr unsigned char end_byte = 0xFF;
inline constexpr unsigned char blank = 0x20;
inline constexpr int longest_run = 126;  // what one run byte, 0xFE, stands for

// Length, name, every cell as a literal, end byte.
inline constexpr int max_record_bytes = 2 + max_name_bytes + page_cells + 1;  // 980
inline constexpr int record_buffer_bytes = 1024;
// append_literals moves bytes in chunks of this size, so it may write up to
// literal_slack - 1 bytes past the record's end, and read as far past its cells.
inline constexpr int literal_slack = 16;
static_assert(max_record_bytes + literal_slack <= record_buffer_bytes,
              "one buffer must hold any record");

// One record being built. Bytes 0 and 1 of `record` are kept for the length.
// Start it with `record_assembler a;`: the initial values are an empty record.
struct record_assembler {
  unsigned char record[record_buffer_bytes];
  int write_pos = 2;  // next free byte of `record`; 2 while the record is empty
  int blank_run = 0;  // blank cells counted and not yet written
};

// Copies the n name bytes to the record and sets bit 7 of the last one.
// n = 0 writes nothing. Requires: the record is empty and n <= max_name_bytes.
void append_name(record_assembler& a, const unsigned char* name, int n);

// Counts one blank cell; nothing is written until a literal follows it.
inline void count_blank(record_assembler& a) { ++a.blank_run; }

// Counts n blank cells at once, as n calls of count_blank would.
inline void count_blanks(record_assembler& a, int n) { a.blank_run += n; }

// Writes the pending blank cells as run bytes, then the byte c as a literal.
// Requires: c is not a space, and the record stays within max_record_bytes,
// which holds while the caller gives at most page_cells cells a page.
void append_literal(record_assembler& a, unsigned char c);

// Writes the pending blank cells as run bytes, then the n bytes at `cells`
// as literals, as n calls of append_literal would. Requires: none of the n
// bytes is a space, the bound of append_literal, and literal_slack readable
// bytes after cells[n - 1]: the bytes are moved in fixed-size chunks.
void append_literals(record_assembler& a, const unsigned char* cells, int n);

// Drops the pending blank cells without writing them.
inline void clear_blank_run(record_assembler& a) { a.blank_run = 0; }

// True while nothing has been written since the record began.
inline bool is_empty(const record_assembler& a) { return a.write_pos == 2; }

// Adds the end byte, stores the length, writes the record to `out` in one
// block and starts a new, empty record. The pending blank count is neither
// written nor cleared. Returns false when the stream took fewer bytes than
// the record holds.
bool finish_record(record_assembler& a, std::FILE* out);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_RECORD_ASSEMBLER_H_
