// How a piece of the source becomes a page's name or one of its rows, and
// how a page's cells become its record's body row by row: the one place
// that the walk's clients and the page coder take them from.
#ifndef VANTLEPACK_ENCODING_PAGE_ROWS_H_
#define VANTLEPACK_ENCODING_PAGE_ROWS_H_

#include <algorithm>
#include <bit>
#include <cstdint>

#include "encoding/line_reader.h"
#include "encoding/readback.h"
#include "encoding/record_assembler.h"

namespace vantlepack {

// A row's cells are taken at once from its piece's coded bytes, which a
// refill leaves followed by piece_slack bytes: the copies from a row's last
// cell read within them.
static_assert(page_columns <= max_cells_at_once &&
                  coded_cells_readable - max_cells_at_once <= piece_slack,
              "a row's cells are taken at once from its piece");

// The name of a name line: its bytes up to the first blank, CR, LF or NUL.
inline int name_bytes(const piece& p) {
  return std::countr_zero(p.blanks | p.stops | (std::uint64_t{1} << p.size));
}

// The cells of a row that its text gives: up to the first CR, LF or NUL, and
// at most 39. Columns 39 and 40 of a full piece are never used.
inline int row_text_bytes(const piece& p) {
  return std::min(page_columns, std::countr_zero(p.stops | (std::uint64_t{1} << p.size)));
}

// n rows that give no cell: 39 blanks each, pending until a literal follows.
inline record_cursor count_empty_rows(record_cursor c, int n) {
  c.run += n * page_columns;
  return c;
}

// As the cursor's count_empty_rows, at the assembler's own position.
inline void count_empty_rows(record_assembler& a, int n) { count_blanks(a, n * page_columns); }

// One row of 39 cells, the text and then blanks, at a cursor held apart from
// the assembler.
inline record_cursor append_row(record_cursor c, const piece& p) {
  const int text = row_text_bytes(p);
  c = append_coded_cells(c, p.coded, p.blanks, text);
  c.run += page_columns - text;
  return c;
}

// As append_row, for a piece of at most two bytes. A row of one literal
// cell, as in pages of short rows, takes the pending blanks' code from the
// table and then the byte, with no search of the row.
inline record_cursor append_short_row(record_cursor c, const piece& p) {
  const int text = row_text_bytes(p);
  // Two cells only at the end of an input without a final line feed.
  if (text > 1) [[unlikely]]
    return append_row(c, p);
  if (text == 0 || (p.blanks & 1) != 0) return {c.out, c.run + page_columns};
  // Within a page the blanks pending never pass its cells.
  unsigned char* out = put_blank_run(c.out, c.run);
  *out = p.bytes[0];
  return {out + 1, page_columns - 1};
}

// How many rows of one literal cell follow each other from block[pos] on,
// up to `most` and to `check`, told from their bytes alone: a piece that
// starts before `check` is whole, so a line feed after its first byte ends
// it. A literal cell is neither a blank nor a byte that ends a line's text,
// and a row's first byte is no separator's backtick.
inline int one_cell_rows_at(const line_reader& r, std::size_t pos, std::size_t check, int most) {
  int n = 0;
  for (; n < most && pos < check; ++n, pos += 2) {
    const unsigned char b = r.block[pos];
    if (r.block[pos + 1] != '\n' || b == blank || b == separator_mark || ends_text(b)) break;
  }
  return n;
}

// n rows of one literal cell each, whose bytes are every other one from
// `bytes`: the code of the blanks pending, then each byte, with the run
// byte of the blanks that end each row but the last between them. Within a
// page the blanks pending never pass its cells. Requires: n >= 1.
inline record_cursor append_one_cell_rows(record_cursor c, const unsigned char* bytes, int n) {
  static_assert(page_columns - 1 <= longest_run, "the blanks after a row's cell are one run byte");
  constexpr auto between = static_cast<unsigned char>(run_byte_base + (page_columns - 1));
  unsigned char* out = put_blank_run(c.out, c.run);
  *out++ = bytes[0];
  for (int i = 1; i < n; ++i) {
    bytes += 2;
    out[0] = between;
    out[1] = *bytes;
    out += 2;
  }
  return {out, page_columns - 1};
}

// Where a run of rows of one literal cell leaves the page.
struct one_cell_run {
  record_cursor cursor;
  std::size_t pos;
  int rows;
};

// Takes the rows of one literal cell from block[pos] on, as one_cell_rows_at
// counts them, into the page whose cursor is c and which has `rows` rows;
// apart from the walk's loop, which it would crowd with its registers.
[[gnu::noinline]] inline one_cell_run take_one_cell_rows(const line_reader& r, record_cursor c,
                                                         std::size_t pos, std::size_t check,
                                                         int rows) {
  const int n = one_cell_rows_at(r, pos, check, page_rows - rows);
  if (n == 0) return {c, pos, rows};
  return {append_one_cell_rows(c, r.block + pos, n), pos + 2 * static_cast<std::size_t>(n),
          rows + n};
}

// As the cursor's append_row, at the assembler's own position.
inline void append_row(record_assembler& a, const piece& p) {
  set_cursor(a, append_row(cursor_of(a), p));
}

// One row from the `text` cells at `cells` (their blanks marked in
// `blanks`), the rest of its 39 blank, noting in the page's facts the first
// literal with bit 7 set, as row `row` of the page. Requires: as
// append_cells_noting.
inline void append_row_cells_noting(record_assembler& a, page_facts& f, const unsigned char* cells,
                                    std::uint64_t blanks, int text, int row) {
  append_cells_noting(a, f, cells, blanks, text, row);
  count_blanks(a, page_columns - text);
}

// As append_row, for a row that may hold bytes with bit 7 set: the first that
// is a literal is noted in the page's facts, as row `row` of the page.
inline void append_row_noting(record_assembler& a, page_facts& f, const piece& p, int row) {
  append_row_cells_noting(a, f, p.bytes, p.blanks, row_text_bytes(p), row);
}

// Row `row` of the page whose record `a` holds, at the cursor: noted in the
// page's facts where the block holds bytes with bit 7 set (`noting`), and
// otherwise taken at the cursor alone.
inline record_cursor take_row(record_assembler& a, page_facts& f, record_cursor c, const piece& p,
                              int row, bool noting) {
  if (noting) [[unlikely]] {
    set_cursor(a, c);
    append_row_noting(a, f, p, row);
    return cursor_of(a);
  }
  return append_row(c, p);
}

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_PAGE_ROWS_H_
