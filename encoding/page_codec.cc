#include "encoding/page_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/byte_classes.h"

namespace vantlepack {

std::uint64_t blanks_of_row(const unsigned char* cells) {
#if defined(VANTLEPACK_SSE2)
  // Three loads, the last overlapping the second, cover the row without
  // reading past it, as the last row's must not.
  static_assert(page_columns > 2 * vector_bytes && page_columns <= 3 * vector_bytes,
                "three vectors cover a row");
  const __m128i blanks = _mm_set1_epi8(' ');
  std::uint64_t m = 0;
  for (const int at : {0, vector_bytes, page_columns - vector_bytes}) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + at));
    m |= static_cast<std::uint64_t>(
             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blanks))))
         << at;
  }
  return m;
#else
  std::uint64_t m = 0;
  for (int column = 0; column < page_columns; ++column) {
    m |= std::uint64_t{cells[column] == blank} << column;
  }
  return m;
#endif
}

page_record encode_page(record_assembler& a, const unsigned char* name, int n,
                        const unsigned char* cells) {
  a.write_pos = 2;
  a.blank_run = 0;
  page_facts facts;
  start_page_facts(facts, name, n);
  append_name(a, name, n);
  // append_cells reads max_cells_at_once bytes from its cells, and
  // append_cells_noting calls it from any column: each row is taken from a
  // copy padded for both, so that the page is not read past its last cell.
  alignas(16) unsigned char row[page_columns + max_cells_at_once];
  std::memset(row + page_columns, blank, sizeof row - page_columns);
  // Only a page with a cell of 0x81 or more needs its first such literal
  // noted, cell by cell; any other is taken a row at a time.
  unsigned high = 0;
  for (int cell = 0; cell < page_cells; ++cell) high |= cells[cell] > 0x80 ? 1U : 0U;
  for (int r = 0; r < page_rows; ++r) {
    const unsigned char* from = cells + static_cast<std::ptrdiff_t>(r) * page_columns;
    const std::uint64_t blanks = blanks_of_row(from);
    if (blanks == (std::uint64_t{1} << page_columns) - 1) {
      count_blanks(a, page_columns);
      continue;
    }
    std::memcpy(row, from, page_columns);
    if (high != 0) {
      append_cells_noting(a, facts, row, blanks, page_columns, r);
    } else {
      append_cells(a, row, blanks, page_columns);
    }
  }
  // Blanks after the last non-blank cell are never written.
  clear_blank_run(a);
  if (is_empty(a)) return {0, {readback_cause::none, 0, 0, 0}};
  const int length = close_record(a);
  return {length, find_readback_fault(a.record, length, facts)};
}

}  // namespace vantlepack
