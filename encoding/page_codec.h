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

// Bit c set when cell c of the 39 at `cells` is a blank. Reads those 39
// bytes and no more, so that a page's last row may be given.
std::uint64_t blanks_of_row(const unsigned char* cells);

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

// As classify_page, but for p.coded, which is left as it was: for a page
// whose text alone is written, from its cells as they lie.
void classify_page_blanks(const unsigned char* cells, page_classes& p);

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
