// The chosen output of the pages that the input gives: their pictures, one
// below the other or side by side, their source text, a line for each, a
// contact sheet in HTML, or, for a check, nothing.
#ifndef VANTLEPACK_SHOW_OUTPUT_H_
#define VANTLEPACK_SHOW_OUTPUT_H_

#include "encoding/readback.h"
#include "encoding/record_decoder.h"
#include "encoding/source_check.h"
#include "show/options.h"

namespace vantlepack {

// The warnings of a page source that concern one page, as far as they are
// held for it.
struct page_findings {
  const source_event* events;
  int count;
  long more;  // those beyond `count`, which were not held
};

// A page read without damage, on its way to the output.
struct shown_page {
  const char* label;  // its file's name as shown (see file_label)
  const char* file;   // ... and as given, for JSON
  long number;        // in its file, from 1
  const decoded_page* page;
  const unsigned char* record;  // its record, `size` bytes
  int size;
  long offset;  // in a record file, the record's offset; -1 for a page source
  long line;    // in a page source, the line of its name
  // In a page source, the page's first byte with bit 7 set that a display
  // misreads (line 0 for none), which names why no source gives it back.
  source_byte high;
  long warnings;           // told of the page: its findings, and how a display reads it
  page_findings findings;  // for the contact sheet
  readback_fault fault;    // how a display reads it otherwise, if it does
};

// Before the first of the `count` files of `files` and after the last: a
// contact sheet's document, and the rows of pictures side by side.
void begin_output(const show_options& o, char* const* files, int count);
void end_output(const show_options& o);

// Before and after each file's pages.
void begin_output_file(const show_options& o, const char* label);
void end_output_file(const show_options& o);

// Shows the page as the options ask, and returns its exit status: 1 when
// it cannot be written as a source (told on standard error), else 0.
int show_page(const show_options& o, const shown_page& p);

// A page that is not shown: a damaged record, or a page that a display
// cannot read, which standard error has been told of as `diagnostic` (one
// line, no line end): a contact sheet lists it too, as such.
void show_lost_page(const show_options& o, long number, const char* diagnostic);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_OUTPUT_H_
