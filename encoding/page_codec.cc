#include "encoding/page_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/byte_classes.h"
#include "encoding/page_rows.h"

namespace vantlepack {

namespace {

static_assert(max_record_bytes - 2 + coded_copy_bytes <= record_buffer_bytes,
              "a copy that starts before the end byte stays in the record buffer");
constexpr int copy_bytes = coded_copy_bytes;

}  // namespace

std::uint64_t blanks_of_row(const unsigned char* cells) {
  static_assert(page_columns >= 32 && page_columns <= 48, "blank_bits takes a row at once");
  return blank_bits(cells, page_columns);
}

int last_cell_written(const page_classes& c) {
  for (int w = page_words - 1; w >= 0; --w) {
    if (~c.blanks[w] != 0) return w * 64 + 64 - std::countl_zero(~c.blanks[w]);
  }
  return 0;
}

void classify_page(const unsigned char* cells, page_classes& p) {
  p.blanks[page_words] = ~std::uint64_t{0};
  const cell_summary s = code_page_cells(cells, p.coded, p.blanks, last_low_byte);
  p.high = s.high;
  p.low = s.low;
}

void classify_page_blanks(const unsigned char* cells, page_classes& p) {
  p.blanks[page_words] = ~std::uint64_t{0};
  const cell_summary s =
      code_page_cells<fixed_vector_path, false>(cells, nullptr, p.blanks, last_low_byte);
  p.high = s.high;
  p.low = s.low;
}

namespace {

// Copies the n coded cells from `from` to `out`, a fixed chunk at a time.
unsigned char* copy_coded(unsigned char* out, const page_classes& p, int from, int n) {
  // Most stretches fit one chunk: it is copied whatever their length, with
  // no branch to mispredict, and a loop only for longer ones.
  std::memcpy(out, p.coded + from, copy_bytes);
  for (int k = copy_bytes; k < n; k += copy_bytes) {
    std::memcpy(out + k, p.coded + from + k, copy_bytes);
  }
  return out + n;
}

// Codes the page's cells into the record after its name: the cells copied
// as coded, but for each stretch of two blanks and more, which becomes its
// run bytes, and nothing after the last non-blank cell. The runs are split
// by put_run_bytes, and a stretch runs on across a row's end.
// Returns the cells up to and including the last non-blank one.
int append_coded_page(record_assembler& a, const page_classes& p) {
  const int last = last_cell_written(p) - 1;
  if (last < 0) return 0;
  // Where stretches open, at a blank before a blank that follows no blank,
  // and close, at the literal after two blanks: the two alternate. A word
  // of set bits after the page's end stops the walk past it.
  std::uint64_t edges[page_words + 1];
  std::uint64_t before = 0;  // the previous word's blanks: none before the page
  for (int w = 0; w < page_words; ++w) {
    const std::uint64_t b = p.blanks[w];
    const std::uint64_t after_blank = (b << 1) | (before >> 63);
    const std::uint64_t after_two = (b << 2) | (before >> 62);
    const std::uint64_t before_blank = (b >> 1) | (p.blanks[w + 1] << 63);
    edges[w] = (b & before_blank & ~after_blank) | (~b & after_blank & after_two);
    before = b;
  }
  edges[page_words] = ~std::uint64_t{0};
  unsigned char* out = a.record + a.write_pos;
  int from = 0;  // the first cell not yet coded
  int w = 0;
  std::uint64_t m = edges[0];
  // The next edge, from word w on.
  const auto next_edge = [&edges, &w, &m] {
    while (m == 0) m = edges[++w];
    const int at = w * 64 + std::countr_zero(m);
    m &= m - 1;
    return at;
  };
  for (;;) {
    const int start = next_edge();
    if (start > last) break;
    const int after = next_edge();
    out = copy_coded(out, p, from, start - from);
    out = put_run_bytes(out, after - start);
    from = after;
  }
  // Every stretch that opens before the last literal closes by it.
  out = copy_coded(out, p, from, last + 1 - from);
  a.write_pos = static_cast<int>(out - a.record);
  return last + 1;
}

// Codes the cells a row at a time, noting the first literal of 0x81 or more;
// returns the cells up to and including the last non-blank one.
int append_rows_noting(record_assembler& a, page_facts& facts, const unsigned char* cells) {
  int cells_written = 0;
  // append_cells reads max_cells_at_once bytes from its cells, and
  // append_cells_noting calls it from any column: each row is taken from a
  // copy padded for both, so that the page is not read past its last cell.
  alignas(16) unsigned char row[page_columns + max_cells_at_once];
  std::memset(row + page_columns, blank, sizeof row - page_columns);
  for (int r = 0; r < page_rows; ++r) {
    const unsigned char* from = cells + static_cast<std::ptrdiff_t>(r) * page_columns;
    const std::uint64_t blanks = blanks_of_row(from);
    if (blanks == (std::uint64_t{1} << page_columns) - 1) {
      count_empty_rows(a, 1);
      continue;
    }
    std::memcpy(row, from, page_columns);
    // Every one of the row's cells is its text: a page has no line ends.
    append_row_cells_noting(a, facts, row, blanks, page_columns, r);
    const std::uint64_t shown = ~blanks & ((std::uint64_t{1} << page_columns) - 1);
    cells_written = r * page_columns + 64 - std::countl_zero(shown);
  }
  return cells_written;
}

}  // namespace

page_record encode_classified_page(record_assembler& a, const unsigned char* name, int n,
                                   const unsigned char* cells, const page_classes& p) {
  a.write_pos = 2;
  a.blank_run = 0;
  page_facts facts;
  start_page_facts(facts, name, n);
  append_name(a, name, n);
  // Only a page with a cell of 0x81 or more needs its first such literal
  // noted, row by row; any other is coded whole.
  const int cells_written = p.high ? append_rows_noting(a, facts, cells) : append_coded_page(a, p);
  // Blanks after the last non-blank cell are never written.
  clear_blank_run(a);
  if (is_empty(a)) return {0, {readback_cause::none, 0, 0, 0}, 0};
  const int length = close_record(a);
  return {length, find_readback_fault(a.record, length, facts), cells_written};
}

page_record encode_page(record_assembler& a, const unsigned char* name, int n,
                        const unsigned char* cells) {
  page_classes p;
  classify_page(cells, p);
  return encode_classified_page(a, name, n, cells, p);
}

}  // namespace vantlepack
