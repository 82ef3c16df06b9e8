// A page as a display shows it, its name and its 936 cells, turned into the
// record that the converter writes for a source giving those cells: the one
// place where a page is coded without a source, for the source writer's
// check and for the library's callers.
#ifndef VANTLEPACK_ENCODING_PAGE_CODEC_H_
#define VANTLEPACK_ENCODING_PAGE_CODEC_H_

#include "encoding/readback.h"
#include "encoding/record_assembler.h"

namespace vantlepack {

// What encode_page made.
struct page_record {
  int length;            // the record's bytes, 4 to 980; 0 when the page gives no record
  readback_fault fault;  // cause none exactly when a reader decodes the record to the page
  int cells_written;     // the cells up to and including the last non-blank one
};

// What a row's 39 cells hold, a bit for each cell, cell c's as bit c.
struct row_classes {
  std::uint64_t blanks;  // spaces
  std::uint64_t stops;   // CR, LF and NUL: the bytes that end a row's text
  bool high;             // a cell holds 0x81 or more, the value of a run or end byte
};

// Classifies the 39 cells at `cells`. Reads those 39 bytes and no more, so
// that a page's last row may be given.
inline row_classes classify_row(const unsigned char* cells) {
#if defined(VANTLEPACK_SSE2)
  // Three loads, the last overlapping the second, cover the row without
  // reading past it, as the last row's must not.
  static_assert(page_columns > 2 * vector_bytes && page_columns <= 3 * vector_bytes,
                "three vectors cover a row");
  const __m128i blanks = _mm_set1_epi8(' ');
  const __m128i line_feeds = _mm_set1_epi8('\n');
  const __m128i carriage_returns = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  // Signed, 0x81 to 0xFF are the bytes above 0x80 that have bit 7 set.
  const __m128i plain_high = _mm_set1_epi8(static_cast<char>(0x80));
  row_classes c{0, 0, false};
  unsigned high = 0;
  for (const int at : {0, vector_bytes, page_columns - vector_bytes}) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + at));
    const auto mask = [](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
    };
    c.blanks |= mask(_mm_cmpeq_epi8(v, blanks)) << at;
    c.stops |= mask(_mm_or_si128(
                   _mm_or_si128(_mm_cmpeq_epi8(v, line_feeds), _mm_cmpeq_epi8(v, carriage_returns)),
                   _mm_cmpeq_epi8(v, zero)))
               << at;
    high |=
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(v, _mm_cmpgt_epi8(v, plain_high))));
  }
  c.high = high != 0;
  return c;
#else
  row_classes c{0, 0, false};
  for (int column = 0; column < page_columns; ++column) {
    const unsigned char b = cells[column];
    c.blanks |= std::uint64_t{b == blank} << column;
    c.stops |= std::uint64_t{b == '\n' || b == '\r' || b == 0} << column;
    c.high = c.high || b > 0x80;
  }
  return c;
#endif
}

inline constexpr int page_words = (page_cells + 63) / 64;  // 15
// The coded cells that the coder copies into a record at a time.
inline constexpr int coded_copy_bytes = 32;
// CR, LF and NUL, the bytes that end a row's text, are all at most this.
inline constexpr unsigned char last_low_byte = '\r';

// What a page's cells are, found in one pass for the coder and the source
// writer both: each cell as a record codes it among literals (a blank as
// 0x81, the code of a lone one), with room for whole copies past the last;
// a bit for each blank cell, cell c's as bit c % 64 of word c / 64, the bits
// past the last cell set and a word of set bits after them.
struct page_classes {
  alignas(16) unsigned char coded[page_cells + coded_copy_bytes];
  std::uint64_t blanks[page_words + 1];
  bool high;  // a cell holds 0x81 or more, the value of a run or end byte
  bool low;   // a cell holds a byte up to last_low_byte
};

// Classifies the page_cells cells at `cells` into `p`.
void classify_page(const unsigned char* cells, page_classes& p);

// The cells of a page classified into `c` up to and including its last
// non-blank one.
int last_cell_written(const page_classes& c);

// Builds in a.record the record of the page named by the n bytes at `name`
// whose cells, row by row, are the page_cells bytes at `cells`: the name
// with its last byte marked, then the cells as the converter codes the rows
// of a source, each run of blanks folded across row ends, nothing after the
// last non-blank cell. A page with no name byte and no non-blank cell gives
// no record (length 0), as the converter writes none for it. Whether a
// reader takes the record for another page is decided by
// find_readback_fault, as for the converter's warnings. Any earlier content
// of `a` is dropped. Requires: 0 <= n <= max_name_bytes.
page_record encode_page(record_assembler& a, const unsigned char* name, int n,
                        const unsigned char* cells);

// As encode_page, for cells that classify_page has classified into `p`.
page_record encode_classified_page(record_assembler& a, const unsigned char* name, int n,
                                   const unsigned char* cells, const page_classes& p);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_PAGE_CODEC_H_
