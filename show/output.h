// The chosen output of each page that the input gives: its picture, its
// source text, or, for a check, nothing.
#ifndef VANTLEPACK_SHOW_OUTPUT_H_
#define VANTLEPACK_SHOW_OUTPUT_H_

#include "encoding/record_decoder.h"
#include "encoding/source_check.h"
#include "show/options.h"

namespace vantlepack {

// A page read without damage, on its way to the output.
struct shown_page {
  const char* label;  // its file's name as shown (see file_label)
  long number;        // in its file, from 1
  const decoded_page* page;
  const unsigned char* record;  // its record, `size` bytes
  int size;
  long offset;  // in a record file, the record's offset; -1 for a page source
  long line;    // in a page source, the line of its name
  // In a page source, the page's first byte with bit 7 set that a display
  // misreads (line 0 for none), which names why no source gives it back.
  source_byte high;
};

// Shows the page as the options ask, and returns its exit status: 1 when
// it cannot be written as a source (told on standard error), else 0.
int show_page(const show_options& o, const shown_page& p);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_OUTPUT_H_
