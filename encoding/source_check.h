// Checking a page source for what its records will not hold.
//
// The check is a client of the page walk that encode_pages is a client of,
// in the very pieces and with the very reader, and builds each page's
// record with the converter's own steps, so that the two cannot disagree
// about what becomes of a byte. It reports each place where text is dropped, moved or
// misread, and each record that the converter writes, with the line of its
// name and whether a display reads it back as its page: a source is checked
// and converted in one pass, as its bytes come, in fixed memory.
#ifndef VANTLEPACK_ENCODING_SOURCE_CHECK_H_
#define VANTLEPACK_ENCODING_SOURCE_CHECK_H_

#include <cstdio>

#include "encoding/finding.h"
#include "encoding/line_reader.h"
#include "encoding/page_walk.h"
#include "encoding/readback.h"
#include "encoding/record_assembler.h"

namespace vantlepack {

// What a place in the source loses: a kind of finding. Each kind is
// reported at most once a line, but that a character with bit 7 set and a
// tab are each reported where they stand.
using source_loss = finding_kind;

enum class source_event_kind {
  finding,       // a loss: `loss`, `line` and `column` tell it
  page_started,  // a name line is taken; `line` is its line, `record` its name
  page_written,  // the converter writes a record here; `line` is its name line
  end,           // the input has ended; nothing more follows
  read_failed,   // reading the input failed; nothing more follows
};

// A byte of the source and where it stands.
struct source_byte {
  long line;  // 1-based; 0 when there is no such byte
  long column;
  unsigned char value;
  bool in_name;  // in the page's name, not in a cell
};

struct source_event {
  source_event_kind kind;
  source_loss loss;             // for a finding
  long line;                    // 1-based, counted by line feeds
  long column;                  // for a finding: 1-based, the byte's column in its line
  long code_column;             // ... and in code points, a valid UTF-8 sequence counting one
  finding_character character;  // for a finding of high_byte: the character it names
  // For page_written: the first byte with bit 7 set that a display misreads
  // (any in the name, 0x81..0xFF in a cell), or when there is none the first
  // cell holding 0x80, which a display misreads only as the end of an empty
  // name. Any page that no source can give back comes from one of these.
  source_byte high;
  // For page_written: the record, byte for byte as encode_pages writes it,
  // valid until the next call; its number in the record file, from 1; and
  // why a display reads it otherwise than the page, if it does. For
  // page_started: the name's bytes as the source gives them (record_size of
  // them), valid until the next call, and the number its record will have
  // if one is written.
  const unsigned char* record;
  int record_size;
  long page;
  readback_fault fault;
};

// The check's state beside its reader. The reader is the caller's, since it
// is too large for a small stack: keep it in static storage.
struct source_checker {
  line_reader* reader;
  page_walk walk;     // where the walk of the source stands
  piece_place here;   // the place of the piece being looked at
  unsigned reported;  // bit k: kind k reported on the current line
  // The page's record, as the converter builds it.
  record_assembler assembler;
  page_facts facts;
  long pages;                 // records closed so far
  long name_line;             // line of the current page's name line
  source_byte first_high;     // the current page's first byte that a display misreads
  source_byte first_cell_80;  // ... and its first cell holding 0x80
  // Events of the last piece, handed out one at a time.
  // Code points less bytes in the current line's pieces before this one.
  long line_code_delta;
  const piece* current;  // the piece being looked at
  bool tabs;             // the block holds a tab
  // Every byte of a piece may be a finding of its own, and each other kind
  // once, with a page started and one written.
  source_event pending[max_piece_bytes + finding_kinds + 2];
  int pending_count;
  int pending_next;
  bool finished;       // the input has ended ...
  source_event final;  // ... and this is what every call now returns
};

// Writes the text of the finding `e`, its message and its fix with "; "
// between them, without a line end, into the `size` bytes at `out`, cut to
// fit. Requires: size >= 1.
void describe(char* out, std::size_t size, const source_event& e);

// Sets `c` to check `in` from its current position, reading with `reader`.
// Requires: `in` open for reading; `reader` outlives the walk.
void start_source_check(source_checker& c, line_reader& reader, std::FILE* in);

// As start_source_check, after the first n bytes of `in`, read already into
// `first`: see start_line_reader.
void start_source_check(source_checker& c, line_reader& reader, std::FILE* in,
                        const unsigned char* first, std::size_t n);

// Returns the next event, valid until the next call: it is handed out where
// it lies, as a check of a large source has many. The findings of a piece
// come before the end of the page it closes; after `end` or `read_failed`
// every call returns the same.
const source_event& next_source_event(source_checker& c);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_SOURCE_CHECK_H_
