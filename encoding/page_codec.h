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
};

// Bit c set when cell c of the 39 at `cells` is a blank. Reads those 39
// bytes and no more, so that a page's last row may be given.
std::uint64_t blanks_of_row(const unsigned char* cells);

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

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_PAGE_CODEC_H_
