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

#include "encoding/escape.h"
#include "encoding/line_reader.h"
#include "encoding/record_assembler.h"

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
  // A pipe, a FIFO or a terminal is read from its descriptor as the bytes
  // come, so that each page is told as soon as it is whole (see
  // start_line_reader). false reads every input through its stream, which
  // may then hold bytes read ahead already; the records and messages are
  // the same.
  bool read_as_bytes_come = true;
};

// Messages gathered for one write, as there may be one for every line: in
// blocks as large as the output's, so that an input of empty lines does not
// spend its time on writes.
struct message_buffer {
  std::FILE* stream;  // null: the messages are dropped
  int used;
  char text[64 * 1024];
};
static_assert(sizeof(message_buffer::text) >= max_escaped_bytes_per_byte * max_piece_bytes + 16,
              "a buffer holds any one message");

// Records gathered for one write, as a page may take only a few bytes. Each
// is built where it lies in the block, never copied: the one begun before
// the block's bytes reach full_record_block_bytes may run past them into
// the room after, which the next record's start moves to the front once the
// full block has been written, so that every write but the last is of a
// whole block, which the page cache takes best.
inline constexpr int full_record_block_bytes = 64 * 1024;
struct record_block {
  std::FILE* stream;
  int used;      // the bytes of the records closed so far
  bool written;  // every write so far taken whole
  long count;    // records closed so far
  unsigned char bytes[full_record_block_bytes + record_buffer_bytes];
};

// Everything a conversion works in, about 220 KiB: far more than a small
// stack allows, so keep it in static storage or allocate it, one for each
// conversion that runs at a time. Nothing in it needs setting up.
struct encode_buffers {
  line_reader reader;
  message_buffer messages;
  record_block records;
};

// Reads `in` to its end and writes one page record per page to `out`,
// printing "Vantle Page: <name>.\n" for each name line and
// "Too many lines, ignored.\n" for each dropped row on `messages`, and, with
// a report, a warning line for each page that a display reads otherwise,
// naming the line of its name and the record's number from 1. A name is
// printed as it stands, or with escape_names escaped as escape.h says.
// Requires: the streams are open, `in` for reading (see start_line_reader),
// `out` and `messages` (unless null) for writing. A failed read ends
// the conversion at once; a failed record write does not, so that every page
// is still reported. Returns the first failure. Leaves the streams open and
// does not flush them, but for `messages` before each read that may wait
// for a pipe's writer. Works in `buffers`, which it owns for the call, and
// in nothing static: conversions in buffers of their own may run at once,
// in any threads. After the call, buffers.records.count is the number of
// records written. A null `messages` drops the messages.
encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages,
                           const encode_options& options, encode_buffers& buffers);

// As above, in buffers in static storage, off the stack, so that a program
// converts within a small stack. Not reentrant.
encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages,
                           const encode_options& options);

// As above, with nothing told beside the records and the page messages.
encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages);

// As above, with the messages on standard output.
encode_status encode_pages(std::FILE* in, std::FILE* out);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_PAGE_ENCODER_H_
