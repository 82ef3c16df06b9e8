#include "encoding/page_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/byte_classes.h"

namespace vantlepack {

page_record encode_page(record_assembler& a, const unsigned char* name, int n,
                        const unsigned char* cells) {
  a.write_pos = 2;
  a.blank_run = 0;
  page_facts facts;
  start_page_facts(facts, name, n);
  append_name(a, name, n);
  // append_cells reads max_cells_at_once bytes from its cells, and
  // append_cells_noting calls it from any column: a row near the page's end,
  // which those would read past, is taken from a copy padded for both.
  alignas(16) unsigned char near_end[page_columns + max_cells_at_once];
  for (int r = 0; r < page_rows; ++r) {
    const unsigned char* from = cells + static_cast<std::ptrdiff_t>(r) * page_columns;
    const row_classes c = classify_row(from);
    if (c.blanks == (std::uint64_t{1} << page_columns) - 1) {
      count_blanks(a, page_columns);
      continue;
    }
    const int reach = r * page_columns + (c.high ? page_columns - 1 : 0) + max_cells_at_once;
    if (reach > page_cells) {
      std::memcpy(near_end, from, page_columns);
      std::memset(near_end + page_columns, blank, sizeof near_end - page_columns);
      from = near_end;
    }
    // Only a row with a cell of 0x81 or more needs its first such literal
    // noted, cell by cell; any other is taken whole.
    if (c.high) {
      append_cells_noting(a, facts, from, c.blanks, page_columns, r);
    } else {
      append_cells(a, from, c.blanks, page_columns);
    }
  }
  // Blanks after the last non-blank cell are never written.
  clear_blank_run(a);
  if (is_empty(a)) return {0, {readback_cause::none, 0, 0, 0}};
  const int length = close_record(a);
  return {length, find_readback_fault(a.record, length, facts)};
}

}  // namespace vantlepack
