#include "encoding/page_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantlepack {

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
  for (int r = 0; r < page_rows; ++r) {
    std::memcpy(row, cells + static_cast<std::ptrdiff_t>(r) * page_columns, page_columns);
    std::uint64_t blanks = 0;
    for (int column = 0; column < page_columns; ++column) {
      blanks |= std::uint64_t{row[column] == blank} << column;
    }
    append_cells_noting(a, facts, row, blanks, page_columns, r);
  }
  // Blanks after the last non-blank cell are never written.
  clear_blank_run(a);
  if (is_empty(a)) return {0, {readback_cause::none, 0, 0, 0}};
  const int length = close_record(a);
  return {length, find_readback_fault(a.record, length, facts)};
}

}  // namespace vantlepack
