// How a piece of the source becomes a page's name or one of its rows: the
// one place that the converter and the source check both take it from.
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

// One row of 39 cells, the text and then blanks, at a cursor held apart from
// the assembler.
inline record_cursor append_row(record_cursor c, const piece& p) {
  const int text = row_text_bytes(p);
  c = append_coded_cells(c, p.coded, p.blanks, text);
  c.run += page_columns - text;
  return c;
}

// As the cursor's append_row, at the assembler's own position.
inline void append_row(record_assembler& a, const piece& p) {
  set_cursor(a, append_row(cursor_of(a), p));
}

// As append_row, for a row that may hold bytes with bit 7 set: the first that
// is a literal is noted in the page's facts, as row `row` of the page.
inline void append_row_noting(record_assembler& a, page_facts& f, const piece& p, int row) {
  const int text = row_text_bytes(p);
  append_cells_noting(a, f, p.bytes, p.blanks, text, row);
  count_blanks(a, page_columns - text);
}

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_PAGE_ROWS_H_
