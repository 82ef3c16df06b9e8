#include "encoding/source_check.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "encoding/byte_classes.h"
#include "encoding/page_rows.h"
#include "encoding/record_assembler.h"

namespace vantlepack {

namespace {

// The bytes from a piece's start that unusual_bytes looks at: whole vectors
// that cover any piece and stay within the readable slack after it.
constexpr int scanned_bytes = 48;
static_assert(scanned_bytes % 16 == 0, "the bytes are whole steps of marked_bytes");
static_assert(max_piece_bytes <= scanned_bytes && scanned_bytes <= piece_slack,
              "a piece's bytes may be scanned in whole chunks");

constexpr unsigned char tab = '\t';
constexpr unsigned char plain_high = name_mark;  // a literal to a display, but as a name's end
constexpr unsigned char byte_order_mark[] = {0xEF, 0xBB, 0xBF};
constexpr int byte_order_mark_bytes = 3;

constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }
constexpr std::uint64_t below(int n) { return bit(n) - 1; }

// The bytes of a piece that show: neither blank nor one that ends a line's text.
std::uint64_t visible_bytes(const piece& p) { return ~(p.blanks | p.stops) & below(p.size); }

// Bit i set when byte i of the scanned_bytes bytes at p has bit 7 set or is
// a tab: the bytes that a check looks at one by one, which few lines hold.
std::uint64_t unusual_bytes(const unsigned char* p) { return marked_bytes(p, scanned_bytes, tab); }

// Those of the bytes of p that `bytes` marks whose value is from lo to hi.
std::uint64_t bytes_within(const unsigned char* p, std::uint64_t bytes, unsigned char lo,
                           unsigned char hi) {
  std::uint64_t m = 0;
  for (; bytes != 0; bytes &= bytes - 1) {
    const int i = std::countr_zero(bytes);
    if (p[i] >= lo && p[i] <= hi) m |= bit(i);
  }
  return m;
}

constexpr source_byte no_byte = {0, 0, 0, false};
constexpr readback_fault no_fault = {readback_cause::none, 0, 0, 0};

void add_event(source_checker& c, source_event_kind kind, source_loss loss, long line,
               long column) {
  c.pending[c.pending_count++] = {kind, loss, line, column, no_byte, nullptr, 0, 0, no_fault};
}

// Closes the page's record, as the converter does, and tells of it.
void add_page_written(source_checker& c) {
  const int size = close_record(c.assembler);
  add_event(c, source_event_kind::page_written, source_loss::empty_name, c.name_line, 0);
  source_event& e = c.pending[c.pending_count - 1];
  e.high = c.first_high.line != 0 ? c.first_high : c.first_cell_80;
  e.record = c.assembler.record;
  e.record_size = size;
  e.page = ++c.pages;
  if (!reads_back_unchanged(c.facts)) e.fault = find_readback_fault(e.record, size, c.facts);
}

// Reports `loss` at the 0-based `column` of the current line, unless the
// line has reported that kind already.
void report(source_checker& c, source_loss loss, long line, long column) {
  const unsigned mask = 1u << static_cast<unsigned>(loss);
  if ((c.reported & mask) != 0) return;
  c.reported |= mask;
  add_event(c, source_event_kind::finding, loss, line, column + 1);
}

// Reports `loss` at the first byte that `bytes` marks, if any.
void report_first(source_checker& c, source_loss loss, std::uint64_t bytes, long line,
                  long column) {
  if (bytes != 0) report(c, loss, line, column + std::countr_zero(bytes));
}

// Keeps the first byte that `bytes` marks as the page's first of its kind,
// unless the page has one already.
void note_first(source_byte& first, const piece& p, std::uint64_t bytes, long line, long column,
                bool in_name) {
  if (bytes == 0 || first.line != 0) return;
  const int at = std::countr_zero(bytes);
  first = {line, column + at + 1, p.bytes[at], in_name};
}

// What the rest of a line past its 41st byte turns into: a piece of its
// own, which becomes what its place makes it.
void check_continuation(source_checker& c, const piece& p, piece_role role, const piece_place& at) {
  if (is_separator(at.before)) {
    // The tail of a separator line; a separator after a separator changes
    // nothing, and a row past the 24th is reported as dropped.
    if (role == piece_role::name) {
      report(c, source_loss::separator_tail_name, at.line, at.column);
    } else if (role == piece_role::row) {
      report(c, source_loss::separator_tail_row, at.line, at.column);
    }
  } else if (is_separator(role)) {
    report(c, source_loss::separator_in_line, at.line, at.column);
  } else if (role == piece_role::name) {
    report(c, source_loss::long_line, at.line, at.column);
  } else if (role == piece_role::row) {
    if (visible_bytes(p) == 0) {
      report(c, source_loss::extra_empty_row, at.line, at.column);
    } else {
      report(c, at.before == piece_role::name ? source_loss::name_spills : source_loss::long_line,
             at.line, at.column);
    }
  }
  // A row past the 24th is reported as dropped, below.
}

bool starts_with_byte_order_mark(const piece& p) {
  return p.size >= byte_order_mark_bytes &&
         std::memcmp(p.bytes, byte_order_mark, byte_order_mark_bytes) == 0;
}

// Notes and reports the bytes of a row's text that a display misreads, and
// its tabs, of the `unusual` ones.
void check_text_bytes(source_checker& c, const piece& p, std::uint64_t unusual, long line,
                      long column) {
  // A cell of 0x80 reads back as itself but for an empty name's end, which
  // is the page's to tell, not the byte's.
  const std::uint64_t misread = bytes_within(p.bytes, unusual, plain_high + 1, 0xFF);
  const std::uint64_t tabs = bytes_within(p.bytes, unusual, tab, tab);
  note_first(c.first_high, p, misread, line, column, false);
  note_first(c.first_cell_80, p, bytes_within(p.bytes, unusual, plain_high, plain_high), line,
             column, false);
  // The two kinds in the order that they stand.
  if (std::countr_zero(tabs) < std::countr_zero(misread)) {
    report_first(c, source_loss::tab_cell, tabs, line, column);
    report_first(c, source_loss::high_byte, misread, line, column);
  } else {
    report_first(c, source_loss::high_byte, misread, line, column);
    report_first(c, source_loss::tab_cell, tabs, line, column);
  }
}

// The check, the walk's client: it takes every piece, reports what each
// loses, and builds the page's record as encode_pages does.
struct checking {
  static constexpr bool each_piece = true;
  source_checker& c;

  static walk_block next_block(line_reader& r, std::size_t pos, bool /*page_open*/) {
    return refill_block(r, pos);
  }

  void place(const piece& p, piece_role role, const piece_place& at) {
    c.here = at;
    if (at.column == 0) c.reported = 0;
    if (at.column != 0) check_continuation(c, p, role, at);
    if (role == piece_role::separator_kept) {
      report(c, source_loss::separator_kept, at.line, at.column);
    }
  }

  // Takes a name line, and reports what it loses.
  record_cursor begin_page(const piece& p, int n, bool noting) {
    const long line = c.here.line;
    const long column = c.here.column;
    add_event(c, source_event_kind::page_started, source_loss::empty_name, line, column + 1);
    source_event& started = c.pending[c.pending_count - 1];
    started.record = p.bytes;
    started.record_size = n;
    started.page = c.pages + 1;
    if (n == 0) report(c, source_loss::empty_name, line, column);
    append_name_in_place(c.assembler, p.bytes, n);
    start_page_facts(c.facts, p.bytes, n, noting);
    c.first_high = no_byte;
    c.first_cell_80 = no_byte;
    const std::uint64_t unusual = unusual_bytes(p.bytes) & below(n);
    if (unusual != 0) {
      std::uint64_t high = bytes_within(p.bytes, unusual, plain_high, 0xFF);
      note_first(c.first_high, p, high, line, column, true);
      // A byte order mark is told as such, rather than as the three bytes
      // with bit 7 set that it is; a later one on the line is still told.
      if (line == 1 && column == 0 && starts_with_byte_order_mark(p)) {
        report(c, source_loss::byte_order_mark, line, column);
        high &= ~below(byte_order_mark_bytes);
      }
      report_first(c, source_loss::high_byte, high, line, column);
    }
    c.name_line = line;
    return cursor_of(c.assembler);
  }

  // Takes a row, and reports what it loses.
  record_cursor take_row(record_cursor cursor, const piece& p, int row, bool noting) {
    const long line = c.here.line;
    const long column = c.here.column;
    const std::uint64_t visible = visible_bytes(p);
    const int stop = std::countr_zero(p.stops | bit(p.size));
    const std::uint64_t text = below(row_text_bytes(p));
    const std::uint64_t unusual = unusual_bytes(p.bytes) & text;
    if (unusual != 0) check_text_bytes(c, p, unusual, line, column);
    if (stop < page_columns && (visible & ~below(stop + 1) & below(page_columns)) != 0) {
      report(c, source_loss::text_after_stop, line, column + stop);
    }
    report_first(c, source_loss::past_column_39, visible & ~below(page_columns), line, column);
    return vantlepack::take_row(c.assembler, c.facts, cursor, p, row, noting);
  }

  void drop_rows(const piece& p, int /*n, one*/) {
    report_first(c, source_loss::too_many_rows, visible_bytes(p), c.here.line, c.here.column);
  }

  bool record_empty(record_cursor cursor) const { return cursor.out == c.assembler.record + 2; }

  void end_page(record_cursor cursor) {
    set_cursor(c.assembler, cursor);
    add_page_written(c);
  }

  bool pause() const { return c.pending_count != 0; }
};

}  // namespace

const char* describe(source_loss kind) {
  switch (kind) {
    case source_loss::past_column_39:
      return "text past the 39th column of a row is dropped; shorten the row";
    case source_loss::text_after_stop:
      return "a carriage return or NUL byte ends the row here, and the text after it is "
             "dropped; remove the byte";
    case source_loss::long_line:
      return "line is longer than 41 bytes, and from here it is read as a line of its own; "
             "split the line";
    case source_loss::name_spills:
      return "name line is longer than 41 bytes, and from here it is read as the page's first "
             "row; shorten the name line";
    case source_loss::extra_empty_row:
      return "line end after the 41st byte is read as an extra empty row; shorten the line";
    case source_loss::too_many_rows:
      return "row after the 24th of its page is dropped; start another page";
    case source_loss::high_byte:
      return "byte with bit 7 set, which a display reads as a run byte, the end byte or the "
             "end of the name; use ASCII";
    case source_loss::empty_name:
      return "page name is empty, so separators end the page only once a cell is written; "
             "name the page";
    case source_loss::separator_kept:
      return "separator does not end the page, as nothing of it has been written yet; name "
             "the page";
    case source_loss::separator_in_line:
      return "rest of a line longer than 41 bytes begins with a backtick and is read as a "
             "separator; split the line";
    case source_loss::tab_cell:
      return "tab is one cell holding 0x09, not blanks; use spaces";
    case source_loss::byte_order_mark:
      return "the file begins with a UTF-8 byte order mark, which becomes part of the first "
             "name; save without it";
    case source_loss::separator_tail_name:
      return "separator line is longer than 41 bytes; its tail becomes the next page's name";
    case source_loss::separator_tail_row:
      return "separator line is longer than 41 bytes; its tail becomes a row of this page";
  }
  return "unknown loss";
}

void start_source_check(source_checker& c, line_reader& reader, std::FILE* in) {
  start_source_check(c, reader, in, nullptr, 0);
}

void start_source_check(source_checker& c, line_reader& reader, std::FILE* in,
                        const unsigned char* first, std::size_t n) {
  start_line_reader(reader, in, first, n);
  c.reader = &reader;
  start_walk(c.walk);
  c.here = {1, 0, piece_role::separator_idle};
  c.reported = 0;
  c.assembler.write_pos = 2;
  c.assembler.blank_run = 0;
  c.facts = {};
  c.pages = 0;
  c.name_line = 0;
  c.first_high = no_byte;
  c.first_cell_80 = no_byte;
  c.pending_count = 0;
  c.pending_next = 0;
  c.finished = false;
  c.last = source_event_kind::end;
}

source_event next_source_event(source_checker& c) {
  for (;;) {
    if (c.pending_next < c.pending_count) return c.pending[c.pending_next++];
    if (c.finished) {
      return {c.last, source_loss::empty_name, c.walk.line, 0, no_byte, nullptr, 0, 0, no_fault};
    }
    c.pending_count = 0;
    c.pending_next = 0;
    checking client{c};
    const walk_end end = walk_pages(c.walk, *c.reader, client);
    if (end == walk_end::paused) continue;
    // As the converter: a failed read ends it before the last page is written.
    c.finished = true;
    if (end == walk_end::failed) c.last = source_event_kind::read_failed;
  }
}

}  // namespace vantlepack
