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

#if defined(VANTLEPACK_SSE2)
// Codes the 16 cells at cells + at into p.coded; returns their blank bits,
// and keeps in `top` the highest of their bytes and in `bottom` the least.
inline std::uint64_t code_vector(const unsigned char* cells, int at, page_classes& p, __m128i& top,
                                 __m128i& bottom) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + at));
  const __m128i is_blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  top = _mm_max_epu8(top, v);
  bottom = _mm_min_epu8(bottom, v);
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(p.coded + at),
      _mm_xor_si128(v, _mm_and_si128(is_blank, _mm_set1_epi8(static_cast<char>(blank_flip)))));
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is_blank)));
}
#endif

}  // namespace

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

int last_cell_written(const page_classes& c) {
  for (int w = page_words - 1; w >= 0; --w) {
    if (~c.blanks[w] != 0) return w * 64 + 64 - std::countl_zero(~c.blanks[w]);
  }
  return 0;
}

void classify_page(const unsigned char* cells, page_classes& p) {
  constexpr std::uint64_t all = ~std::uint64_t{0};
  constexpr int whole_words = page_cells / 64;  // 14, then 40 cells
  static_assert(page_cells % 64 > 32 && page_cells % 64 <= 48,
                "the last word is 2 and a part vectors");
  p.blanks[page_words] = all;
#if defined(VANTLEPACK_SSE2)
  __m128i top = _mm_setzero_si128();
  __m128i bottom = _mm_set1_epi8(static_cast<char>(0xFF));
  for (int w = 0; w < whole_words; ++w) {
    const int at = w * 64;
    p.blanks[w] = code_vector(cells, at, p, top, bottom) |
                  code_vector(cells, at + 16, p, top, bottom) << 16 |
                  code_vector(cells, at + 32, p, top, bottom) << 32 |
                  code_vector(cells, at + 48, p, top, bottom) << 48;
  }
  // The last vector overlaps the one before it, so as not to read past the
  // page: its bits for the cells taken already are dropped.
  constexpr int at = whole_words * 64;
  constexpr int last_at = page_cells - vector_bytes;
  constexpr int overlap = at + 32 - last_at;
  p.blanks[whole_words] =
      code_vector(cells, at, p, top, bottom) | code_vector(cells, at + 16, p, top, bottom) << 16 |
      (code_vector(cells, last_at, p, top, bottom) >> overlap) << 32 | all << (page_cells % 64);
  // The highest byte is above 0x80 when it and 0x80 differ in their maximum.
  const __m128i plain_high = _mm_set1_epi8(static_cast<char>(0x80));
  p.high = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(top, plain_high), plain_high)) != 0xFFFF;
  // ... and the least is below 0x0E when it and 0x0D agree in their minimum.
  const __m128i below = _mm_set1_epi8(last_low_byte);
  p.low = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bottom, below), bottom)) != 0;
#else
  constexpr unsigned char flip = blank_flip;
  std::uint64_t marked = 0;  // bit 7 of any byte
  std::uint64_t low = 0;
  static_assert(page_cells % 8 == 0, "the cells are whole words");
  const auto code_word = [&](int at) {
    const std::uint64_t v = load_word(cells + at);
    const std::uint64_t is_blank = bytes_equal(v, blank);
    marked |= v;
    // Not zero exactly when a byte is below last_low_byte + 1: the bytes
    // above it may be marked too, by a borrow, but only after one that is.
    low |= (v - low_bits_of_bytes * (last_low_byte + 1)) & ~v & high_bits_of_bytes;
    store_word(p.coded + at, v ^ ((is_blank >> 7) * flip));
    return static_cast<std::uint64_t>(gather_high_bits(is_blank));
  };
  for (int w = 0; w < whole_words; ++w) {
    std::uint64_t word = 0;
    for (int k = 0; k < 64; k += 8) word |= code_word(w * 64 + k) << k;
    p.blanks[w] = word;
  }
  std::uint64_t word = all << (page_cells % 64);
  for (int k = 0; k < page_cells % 64; k += 8) word |= code_word(whole_words * 64 + k) << k;
  p.blanks[whole_words] = word;
  // Bytes with bit 7 set are few: only a page that has one is looked at for
  // one above 0x80.
  p.high = false;
  if ((marked & high_bits_of_bytes) != 0) {
    for (int cell = 0; cell < page_cells; ++cell) p.high = p.high || cells[cell] > 0x80;
  }
  p.low = low != 0;
#endif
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
