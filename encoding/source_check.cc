#include "encoding/source_check.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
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
constexpr finding_character no_character = {0, 0};
constexpr unsigned char carriage_return = '\r';

void add_event(source_checker& c, source_event_kind kind, source_loss loss, long line,
               long column) {
  c.pending[c.pending_count++] = {kind,    loss,    line, column, column,  no_character,
                                  no_byte, nullptr, 0,    0,      no_fault};
}

// The code points of the first n bytes of p, a valid UTF-8 sequence
// counting one: a sequence is looked for within the piece alone.
long code_points(const piece& p, int n) {
  long count = 0;
  for (int i = 0; i < n; ++count) {
    std::uint32_t code = 0;
    const int size = p.bytes[i] < 0x80
                         ? 0
                         : utf8_sequence(p.bytes + i, static_cast<std::size_t>(p.size - i), code);
    i += size > 0 ? size : 1;
  }
  return count;
}

// Adds a finding at the 0-based `column` of the current line, with its
// column in code points, which only a line with bytes with bit 7 set needs
// counted.
void add_finding(source_checker& c, source_loss loss, long line, long column, finding_character ch,
                 long code_column = -1) {
  add_event(c, source_event_kind::finding, loss, line, column + 1);
  source_event& e = c.pending[c.pending_count - 1];
  e.character = ch;
  if (code_column >= 0) {
    e.code_column = code_column;
    return;
  }
  // Only a line with a byte with bit 7 set has columns that differ.
  if (!c.reader->any_high) {
    e.code_column += c.line_code_delta;
    return;
  }
  const piece& p = *c.current;
  const long in_piece = column - c.here.column;
  if (c.line_code_delta != 0 || (unusual_bytes(p.bytes) & below(p.size)) != 0) {
    e.code_column = c.here.column + c.line_code_delta +
                    code_points(p, static_cast<int>(std::min<long>(in_piece, p.size))) + 1;
  }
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
  add_finding(c, loss, line, column, no_character);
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

// Reports each byte of the first n of a name or a row that `misread` marks
// (a character of a valid UTF-8 sequence once, at its first byte) and each
// tab that `tabs` marks, in the order that they stand.
void report_characters(source_checker& c, const piece& p, std::uint64_t misread, std::uint64_t tabs,
                       source_loss tab_kind, int n, long line, long column) {
  // The code points before each, counted on as the bytes go, from the
  // piece's start.
  int at = 0;
  long points = column + c.line_code_delta + 1;
  for (std::uint64_t each = misread | tabs; each != 0; each &= each - 1) {
    const int i = std::countr_zero(each);
    while (at < i) {
      std::uint32_t skipped = 0;
      const int size =
          p.bytes[at] < 0x80
              ? 0
              : utf8_sequence(p.bytes + at, static_cast<std::size_t>(p.size - at), skipped);
      at += size > 0 ? size : 1;
      ++points;
    }
    if ((tabs & bit(i)) != 0) {
      add_finding(c, tab_kind, line, column + i, no_character, points);
      continue;
    }
    std::uint32_t code = 0;
    const int size = utf8_sequence(p.bytes + i, static_cast<std::size_t>(n - i), code);
    if (size == 0) {
      add_finding(c, source_loss::high_byte, line, column + i, {p.bytes[i], 1}, points);
      continue;
    }
    add_finding(c, source_loss::high_byte, line, column + i, {code, size}, points);
    // The sequence's other bytes are the one character's.
    each &= ~(below(size) << i) | bit(i);
  }
}

// Notes and reports the bytes of a row's text that a display misreads, and
// its tabs, of the `unusual` ones.
void check_text_bytes(source_checker& c, const piece& p, std::uint64_t unusual, int text, long line,
                      long column) {
  // A cell of 0x80 reads back as itself but for an empty name's end, which
  // is the page's to tell, not the byte's; but as a part of a character
  // whose first byte is misread it is that character's.
  const std::uint64_t misread = bytes_within(p.bytes, unusual, plain_high + 1, 0xFF);
  const std::uint64_t tabs = bytes_within(p.bytes, unusual, tab, tab);
  note_first(c.first_high, p, misread, line, column, false);
  note_first(c.first_cell_80, p, bytes_within(p.bytes, unusual, plain_high, plain_high), line,
             column, false);
  report_characters(c, p, misread, tabs, source_loss::tab_cell, text, line, column);
}

// Reports the line's first carriage return that no line feed follows
// within the piece: the line does not end there, as its author may think.
void report_lone_carriage_return(source_checker& c, const piece& p, std::uint64_t inner, long line,
                                 long column) {
  for (std::uint64_t each = inner; each != 0; each &= each - 1) {
    const int i = std::countr_zero(each);
    if (p.bytes[i] == carriage_return && p.bytes[i + 1] != '\n') {
      report(c, source_loss::lone_carriage_return, line, column + i);
      return;
    }
  }
}

// As report_lone_carriage_return, for a piece with a stop before its last
// byte, which few have: the test alone is inline.
inline void check_lone_carriage_return(source_checker& c, const piece& p, long line, long column) {
  const std::uint64_t inner = p.stops & below(p.size - 1);
  if (inner != 0) [[unlikely]] {
    report_lone_carriage_return(c, p, inner, line, column);
  }
}

// The check, the walk's client: it takes every piece, reports what each
// loses, and builds the page's record as encode_pages does.
struct checking {
  static constexpr bool each_piece = true;
  source_checker& c;

  walk_block next_block(line_reader& r, std::size_t pos, bool /*page_open*/) {
    const walk_block b = refill_block(r, pos);
    // Few blocks hold a tab: the rows of one without, and without a byte
    // with bit 7 set, have no byte to look at one by one.
    c.tabs = std::memchr(r.block + b.pos, tab, r.end - b.pos) != nullptr;
    return b;
  }

  void place(const piece& p, piece_role role, const piece_place& at) {
    // Field by field: a copy of the whole, just stored, would stall on it.
    c.here.line = at.line;
    c.here.column = at.column;
    c.here.before = at.before;
    c.current = &p;
    if (at.column == 0) {
      c.reported = 0;
      c.line_code_delta = 0;
    }
    // A name line's findings come after its page has started.
    if (at.column != 0 && role != piece_role::name) check_continuation(c, p, role, at);
    if (role == piece_role::separator_kept) {
      report(c, source_loss::separator_kept, at.line, at.column);
    }
    if (role != piece_role::name && role != piece_role::row) {
      check_lone_carriage_return(c, p, at.line, at.column);
    }
  }

  // After the piece's findings: the code points that it counts less than
  // its bytes, for a line that goes on past it.
  void count_code_points(const piece& p, bool noting) {
    if (noting && p.bytes[p.size - 1] != '\n' && (unusual_bytes(p.bytes) & below(p.size)) != 0) {
      c.line_code_delta += code_points(p, p.size) - p.size;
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
    if (column != 0) check_continuation(c, p, piece_role::name, c.here);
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
      report_characters(c, p, high, bytes_within(p.bytes, unusual, tab, tab),
                        source_loss::tab_in_name, n, line, column);
    }
    check_name_end(p, n, line, column);
    check_lone_carriage_return(c, p, line, column);
    count_code_points(p, noting);
    c.name_line = line;
    return cursor_of(c.assembler);
  }

  // Takes a row, and reports what it loses.
  record_cursor take_row(record_cursor cursor, const piece& p, int row, bool noting) {
    const long line = c.here.line;
    const long column = c.here.column;
    const std::uint64_t visible = visible_bytes(p);
    if (noting || c.tabs) [[unlikely]] {
      const std::uint64_t unusual = unusual_bytes(p.bytes) & below(row_text_bytes(p));
      if (unusual != 0) check_text_bytes(c, p, unusual, row_text_bytes(p), line, column);
    }
    // Text after a stop, and a lone carriage return, need a stop before the
    // piece's last byte, which few rows have.
    const std::uint64_t inner = p.stops & below(p.size - 1);
    if (inner != 0) [[unlikely]] {
      const int stop = std::countr_zero(inner);
      if (stop < page_columns && (visible & ~below(stop + 1) & below(page_columns)) != 0) {
        report(c, source_loss::text_after_stop, line, column + stop);
      }
    }
    report_first(c, source_loss::past_column_39, visible & ~below(page_columns), line, column);
    if (inner != 0) [[unlikely]] {
      report_lone_carriage_return(c, p, inner, line, column);
    }
    count_code_points(p, noting);
    return vantlepack::take_row(c.assembler, c.facts, cursor, p, row, noting);
  }

  void drop_rows(const piece& p, int /*n, one*/) {
    report_first(c, source_loss::too_many_rows, visible_bytes(p), c.here.line, c.here.column);
    count_code_points(p, c.reader->any_high);
  }

  // A CR or NUL that ends the name, with more of the name after it than
  // CRs and NULs, up to the blank or the line end that would have ended it.
  void check_name_end(const piece& p, int n, long line, long column) {
    if (n >= p.size || (p.stops & bit(n)) == 0 || p.bytes[n] == '\n') return;
    const std::uint64_t after = ~below(n + 1) & below(p.size);
    // Only a piece's last byte may be a line feed, and it is a stop.
    const int upto = std::countr_zero((p.blanks & after) | bit(p.size));
    if ((after & below(upto) & ~p.stops) != 0) {
      report(c, source_loss::name_cut_short, line, column + n);
    }
  }

  bool record_empty(record_cursor cursor) const { return cursor.out == c.assembler.record + 2; }

  void end_page(record_cursor cursor) {
    set_cursor(c.assembler, cursor);
    add_page_written(c);
  }

  bool pause() const { return c.pending_count != 0; }
};

}  // namespace

void describe(char* out, std::size_t size, const source_event& e) {
  char message[max_finding_message_bytes];
  char fix_buffer[16];
  const char* fix = nullptr;
  format_finding(e.loss, e.character, message, fix, fix_buffer);
  std::snprintf(out, size, "%s; %s", message, fix);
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
  c.line_code_delta = 0;
  c.current = nullptr;
  c.tabs = true;
  c.pending_count = 0;
  c.pending_next = 0;
  c.finished = false;
}

const source_event& next_source_event(source_checker& c) {
  for (;;) {
    if (c.pending_next < c.pending_count) return c.pending[c.pending_next++];
    if (c.finished) return c.final;
    c.pending_count = 0;
    c.pending_next = 0;
    checking client{c};
    const walk_end end = walk_pages(c.walk, *c.reader, client);
    if (end == walk_end::paused) continue;
    // As the converter: a failed read ends it before the last page is written.
    c.finished = true;
    c.final = {end == walk_end::failed ? source_event_kind::read_failed : source_event_kind::end,
               source_loss::empty_name,
               c.walk.line,
               0,
               0,
               no_character,
               no_byte,
               nullptr,
               0,
               0,
               no_fault};
  }
}

}  // namespace vantlepack
