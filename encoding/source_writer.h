// Writing a decoded page back as page source text that converts into the
// very same record bytes, or saying why no such text exists.
//
// The text is the name line (the 41 bytes of a longest name alone, without a
// line feed, since they fill a whole read), the rows up to the last one that
// holds a non-blank cell, each with its trailing blanks cut, and a separator;
// every line ends in a line feed. Each page's text stands alone: after its
// separator the converter awaits a name again, so the texts of any pages,
// back to back, convert into their records back to back.
#ifndef VANTLEPACK_ENCODING_SOURCE_WRITER_H_
#define VANTLEPACK_ENCODING_SOURCE_WRITER_H_

#include "encoding/page_codec.h"
#include "encoding/record_assembler.h"
#include "encoding/record_decoder.h"

namespace vantlepack {

// A name line and its line feed, a row of 39 cells and its line feed for each
// row, and a separator line: room enough, as a name line of 41 bytes has no
// line feed, so the longest text is one byte shorter.
inline constexpr int max_page_source_bytes =
    max_name_bytes + 1 + page_rows * (page_columns + 1) + 2;  // 1004
// The longest text that write_page_source writes.
inline constexpr int longest_page_source_bytes = max_page_source_bytes - 1;  // 1003

// Why a page cannot be written as a source. `source_writer::at` tells where.
enum class source_refusal {
  none,
  name_blank,            // the name holds a blank: it would end the name
  name_carriage_return,  // ... a CR
  name_line_feed,        // ... a LF
  name_nul,              // ... a NUL
  name_backtick,         // the name begins with a backtick: a separator
  cell_carriage_return,  // a cell holds a CR: it would end its row's text
  cell_line_feed,        // ... a LF
  cell_nul,              // ... a NUL
  row_backtick,          // a row begins with a backtick: a separator
  blank_literal,         // the body holds a blank as a literal, not as a run
  runs_at_end,           // run bytes after the body's last literal
  runs_split,            // blanks split into run bytes other than the converter's
  converts_otherwise,    // the text written converts into other bytes
};

// A short description of `r` ("the name holds a blank"), never null.
const char* describe(source_refusal r);

// One page's source text and the record it converts into. About 3 KiB.
struct source_writer {
  unsigned char text[max_page_source_bytes];  // the page's source text
  int size;                                   // its bytes; 0 after a refusal
  // After a refusal: the index of the name byte for a name_* refusal, the
  // cell number (row * 39 + column) for a cell_* or row_backtick refusal,
  // and otherwise the offset within the record of the first byte that the
  // text would not give back.
  int at;
  record_assembler converted;  // the record of the text, as encode_page makes it
  page_classes classes;        // the page's cells, classified for the text and the record
};

// Writes the source text of `page` into w.text, when its text converts into
// the `size` bytes at `record`, which text_refusal tells from the record's
// bytes. Returns none, or why the page cannot be written, with w.size 0 and
// w.at set. Requires: `page` is the undamaged decoding of the `size` bytes
// at `record`. Reentrant: it works in `w` alone.
source_refusal write_page_source(source_writer& w, const decoded_page& page,
                                 const unsigned char* record, int size);

// As write_page_source, but told by coding the page again: the text is
// written, the record that it converts into is made as encode_page makes it
// and compared with the `size` bytes at `record`, and a record that differs
// is looked at for the reason why. Slower, and plainly right: the model
// that write_page_source is held to.
source_refusal write_page_source_by_coding(source_writer& w, const decoded_page& page,
                                           const unsigned char* record, int size);

// Writes into w.text the source text of the page named by the n bytes at
// `name` whose page_cells cells are at `cells`, classified into `c`, the
// last non-blank one before cell `cells_written`, as write_page_source
// writes it, but with no look at its record: for a page known to read back
// from the record that encode_page makes of it. Returns none, or why the
// text cannot give the page, with w.size 0 and w.at set.
source_refusal write_page_text(source_writer& w, const unsigned char* name, int n,
                               const unsigned char* cells, int cells_written,
                               const page_classes& c);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_SOURCE_WRITER_H_
