// The assembler that builds one page record at a time (the record's layout
// is in format.h). Blank cells after the last non-blank cell are never
// written.
#ifndef VANTLEPACK_ENCODING_RECORD_ASSEMBLER_H_
#define VANTLEPACK_ENCODING_RECORD_ASSEMBLER_H_

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "encoding/byte_classes.h"
#include "encoding/coding.h"
#include "encoding/format.h"

namespace vantlepack {

// append_coded_cells moves cells in fixed copies of 48 bytes, which may run
// up to 47 bytes past the last byte they count; that is never the end byte,
// so the buffer has room for them.
inline constexpr int record_buffer_bytes = 1040;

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

// The bytes that append_name_in_place reads at its name, whatever its size.
inline constexpr int name_copy_bytes = 48;
static_assert(max_name_bytes <= name_copy_bytes && 2 + name_copy_bytes <= record_buffer_bytes,
              "a name's fixed copy holds any name, and lands within the record");

// Names of at most this many bytes, as most are, take one vector's step of
// the copies that name_copy_bytes bounds.
inline constexpr int short_name_bytes = 16;
static_assert(short_name_bytes <= name_copy_bytes, "a short name's copy is within the long one's");

// 0x80 at name_mark_at alone: from name_mark_at - (n - 1) on, the bit 7 of
// the last of n name bytes, in place, and for n = 0 none.
inline constexpr int name_mark_at = name_copy_bytes;
struct name_marks {
  unsigned char bytes[2 * name_copy_bytes + 1];
};
// Hidden, as every user is within the library, so that a read of it needs
// no lookup in a position-independent build.
[[gnu::visibility("hidden")]] extern const name_marks name_last_byte_marks;

// As append_name, in fixed copies rather than a call: for a caller whose
// name is followed by readable bytes, name_copy_bytes in all. The bytes
// copied past the name are written over next. The last byte's bit 7 is set
// on the way, not by a store of its own, so that a read of the record soon
// after finds the bytes in a few whole stores, which the processor passes
// on to it at once.
// As append_name_in_place, for a record built at `record` (its first two
// bytes kept for the length, record_buffer_bytes of room) rather than in an
// assembler: returns the byte after the name.
inline unsigned char* put_name_in_place(unsigned char* record, const unsigned char* name, int n) {
  const unsigned char* mark = name_last_byte_marks.bytes + name_mark_at - (n - 1);
  static_assert(name_copy_bytes % 16 == 0 && short_name_bytes % 16 == 0,
                "the name is copied in whole steps");
  if (n <= short_name_bytes) [[likely]] {
    or_bytes(name, mark, record + 2, short_name_bytes);
  } else {
    or_bytes(name, mark, record + 2, name_copy_bytes);
  }
  return record + 2 + n;
}

inline void append_name_in_place(record_assembler& a, const unsigned char* name, int n) {
  a.write_pos = static_cast<int>(put_name_in_place(a.record, name, n) - a.record);
}

// Counts one blank cell; nothing is written until a literal follows it.
inline void count_blank(record_assembler& a) { ++a.blank_run; }

// Counts n blank cells at once, as n calls of count_blank would.
inline void count_blanks(record_assembler& a, int n) { a.blank_run += n; }

// Writes the run bytes of `run` blank cells at p, the one way a run is ever
// split: 0xFE for each full 126 while more than 126 remain, then one byte
// for the rest (126 itself is a lone 0xFE); nothing for 0. Returns the byte
// after them.
constexpr unsigned char* put_run_bytes(unsigned char* p, int run) {
  if (run == 0) return p;
  for (; run > longest_run; run -= longest_run) *p++ = last_run_byte;
  *p++ = static_cast<unsigned char>(run_byte_base + run);
  return p;
}

// Writes the pending blank cells as run bytes, as put_run_bytes splits them.
// Requires: room in the record, as for append_literal.
void write_blank_run(record_assembler& a);

// Writes the pending blank cells as run bytes, then the byte c as a literal.
// Requires: c is not a space, and the record stays within max_record_bytes,
// which holds while the caller gives at most page_cells cells a page.
void append_literal(record_assembler& a, unsigned char c);

// The most cells that append_cells takes in one call, and the bytes that it
// may read from its cells.
inline constexpr int max_cells_at_once = 48;
// A stretch of blanks between two literals of one call is shorter than the
// call's cells, and is written as a single run byte.
static_assert(max_cells_at_once - 2 <= longest_run, "a stretch fits one run byte");
// A stretch of cells is moved in one fixed copy of this size, whatever its
// length, rather than by a call of memcpy.
inline constexpr int cell_copy_bytes = max_cells_at_once;
static_assert(max_record_bytes + (cell_copy_bytes - 1) <= record_buffer_bytes,
              "one buffer must hold any record and what a fixed copy writes past it");
// The bytes that append_coded_cells may read from its cells: a copy starts
// at most at the last cell taken.
inline constexpr int coded_cells_readable = max_cells_at_once + cell_copy_bytes;

// Copies the max_cells_at_once bytes at `cells` to `coded`, each space as
// single_blank_code, the run byte of a single blank: between two literals
// that is its code.
void code_single_blanks(const unsigned char* cells, unsigned char* coded);

// The run bytes of every run that a page can hold, up to page_cells: eight
// bytes each (the run bytes, then 0xFE), and how many of them count. A run
// of 0 has none.
struct blank_run_codes {
  std::uint64_t bytes[page_cells + 1];
  unsigned char count[page_cells + 1];
};
// Built once, by put_run_bytes's own rule; hidden, as the name marks are.
[[gnu::visibility("hidden")]] extern const blank_run_codes blank_run_code;

// Writes the run bytes of `run` blank cells at p, as write_blank_run does,
// and returns the byte after them: one word from the table, with no branch
// on the run's length. Requires: 0 <= run <= page_cells, and eight bytes of
// room at p.
inline unsigned char* put_blank_run(unsigned char* p, int run) {
  store_word(p, blank_run_code.bytes[run]);
  return p + blank_run_code.count[run];
}

// Copies cell_copy_bytes bytes, of which the caller counts its own.
inline void copy_cells(unsigned char* out, const unsigned char* coded) {
  std::memcpy(out, coded, cell_copy_bytes);
}

// Where the next byte of a record goes, and the blank cells counted and not
// yet written: an assembler's write position and pending run, held apart
// from it, so that a caller that takes many rows keeps them in registers
// rather than in the assembler, which every byte stored may change for all
// the compiler knows.
struct record_cursor {
  unsigned char* out;
  int run;
};

inline record_cursor cursor_of(record_assembler& a) {
  return {a.record + a.write_pos, a.blank_run};
}

inline void set_cursor(record_assembler& a, record_cursor c) {
  a.write_pos = static_cast<int>(c.out - a.record);
  a.blank_run = c.run;
}

// Takes n cells at once, as count_blank for each space and append_literal
// for each other byte would, from `coded`: the cells with each space as
// single_blank_code. A row holds at most one stretch of two or more blanks
// between its literals, most often, and is then taken in two fixed copies
// and a run byte, with no branch on whether it has the stretch. Requires:
// n <= max_cells_at_once; bit i of `blanks` set exactly when cell i is a
// space, for i < n (higher bits are ignored); coded_cells_readable readable
// bytes at `coded`; the bound of append_literal.
inline record_cursor append_coded_cells(record_cursor c, const unsigned char* coded,
                                        std::uint64_t blanks, int n) {
  const std::uint64_t in_range = (std::uint64_t{1} << n) - 1;
  const std::uint64_t literals = ~blanks & in_range;
  if (literals == 0) return {c.out, c.run + n};
  // A page's pending blanks never pass its cells, so the run is one word of
  // the table: checked, for a caller that would count more.
  const int first = std::countr_zero(literals);
  const int run = c.run + first;
  unsigned char* out = c.out;
  if (run > page_cells) [[unlikely]] {
    out = put_run_bytes(out, run);
  } else {
    out = put_blank_run(out, run);
  }
  if (literals == in_range) {
    // No blank at all, as in most short rows: one copy.
    copy_cells(out, coded);
    return {out + n, 0};
  }
  const int last = 63 - std::countl_zero(literals);
  // Blanks strictly between the first literal and the last, and those of
  // them that a blank follows: where each stretch of two or more begins.
  const std::uint64_t inner =
      blanks & ((std::uint64_t{1} << last) - 1) & ~((std::uint64_t{1} << first) - 1);
  std::uint64_t stretches = inner & (inner >> 1);
  int from = first;
  for (;;) {
    // The next stretch, or, with none left, an empty one after the last
    // literal: its run byte is then stored and not counted.
    const int start = std::countr_zero(stretches | (std::uint64_t{1} << (last + 1)));
    const int after = start + std::countr_zero(~(inner >> start));
    copy_cells(out, coded + from);
    out += start - from;
    *out = static_cast<unsigned char>(run_byte_base + (after - start));
    out += after != start ? 1 : 0;
    from = after;
    // `after` is at most n, below 64: the mask keeps the shift defined
    // where that cannot be seen, at no cost, as the machine masks it alike.
    stretches &= ~((std::uint64_t{1} << (after & 63)) - 1);
    if (stretches == 0) break;
  }
  copy_cells(out, coded + from);
  return {out + (last + 1 - from), n - 1 - last};
}

// As the cursor's append_coded_cells, on the assembler's own position.
inline void append_coded_cells(record_assembler& a, const unsigned char* coded,
                               std::uint64_t blanks, int n) {
  set_cursor(a, append_coded_cells(cursor_of(a), coded, blanks, n));
}

// As append_coded_cells, from the cells as they are: each space is coded
// first. Requires: as append_coded_cells, but max_cells_at_once readable
// bytes at `cells`.
void append_cells(record_assembler& a, const unsigned char* cells, std::uint64_t blanks, int n);

// Drops the pending blank cells without writing them.
inline void clear_blank_run(record_assembler& a) { a.blank_run = 0; }

// True while nothing has been written since the record began.
inline bool is_empty(const record_assembler& a) { return a.write_pos == 2; }

// Adds the end byte, stores the length, writes the record to `out` in one
// block and starts a new, empty record. The pending blank count is neither
// written nor cleared. Returns false when the stream took fewer bytes than
// the record holds.
bool finish_record(record_assembler& a, std::FILE* out);

// As finish_record, but leaves the record in a.record for the caller to
// write, and returns its length. It stays there until the next append.
// As close_record, for a record built at `record` whose next byte goes to
// `end`: adds the end byte there and stores the length; returns it.
inline int close_record_at(unsigned char* record, unsigned char* end) {
  *end = end_byte;
  const auto length = static_cast<int>(end + 1 - record);
  encode_fixed16(record, static_cast<std::uint16_t>(length));
  return length;
}

inline int close_record(record_assembler& a) {
  const int length = close_record_at(a.record, a.record + a.write_pos);
  a.write_pos = 2;
  return length;
}

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_RECORD_ASSEMBLER_H_
