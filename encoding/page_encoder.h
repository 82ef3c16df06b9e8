// Conversion of a whole page source file into page records.
//
// A page source is text read in pieces of at most 41 bytes, each ending after
// a line feed or at the 41st byte. A piece whose first byte is a backtick is
// a separator: it ends the current page if anything has been written to its
// record. Otherwise the first piece of a page is its name line (the name runs
// to the first space, CR, LF or NUL) and each later one is a row of 39 cells
// (its text runs to the first CR, LF or NUL; the rest of the row is blank).
// Rows after the 24th of a page are reported and dropped.
#ifndef VANTLEPACK_ENCODING_PAGE_ENCODER_H_
#define VANTLEPACK_ENCODING_PAGE_ENCODER_H_

#include <cstdio>

namespace vantlepack {

enum class encode_status {
  ok,            // the input was read to its end and every record written
  read_failed,   // reading the input failed; the pages before it were written
  write_failed,  // the output took fewer bytes than a record held
};

// Where the pages that a display reads otherwise than their source says are
// reported, one warning line each (see readback.h), as they are written.
struct readback_report {
  std::FILE* stream;  // the lines go here
  const char* file;   // the source's name as the lines begin with it, escaped
  long warnings;      // lines written so far; set it to 0 before the call
  bool failed;        // a line could not be written
};

// What a conversion tells beside its records and page messages.
struct encode_options {
  readback_report* report = nullptr;  // null: pages that a display misreads are not told
  bool escape_names = false;          // page names in messages made safe for a terminal
};

// Reads `in` to its end and writes one page record per page to `out`,
// printing "Vantle Page: <name>.\n" for each name line and
// "Too many lines, ignored.\n" for each dropped row on `messages`, and, with
// a report, a warning line for each page that a display reads otherwise,
// naming the line of its name and the record's number from 1. A name is
// printed as it stands, or with escape_names escaped as escape.h says.
// Requires: all three streams are open, `in` for reading (see
// start_line_reader), `out` and `messages` for writing. A failed read ends
// the conversion at once; a failed record write does not, so that every page
// is still reported. Returns the first failure. Leaves the streams open and
// does not flush them, but for `messages` before each read that may wait
// for a pipe's writer. Not reentrant: the reader's block lives in static
// storage, off the stack.
encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages,
                           const encode_options& options);

// As above, with nothing told beside the records and the page messages.
encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages);

// As above, with the messages on standard output.
encode_status encode_pages(std::FILE* in, std::FILE* out);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_PAGE_ENCODER_H_
