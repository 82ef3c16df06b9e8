#include "encoding/source_check.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "encoding/record_assembler.h"

#if defined(__SSE2__) && !defined(VANTLEPACK_PORTABLE)
#define VANTLEPACK_CHECK_SSE2 1
#include <emmintrin.h>
#endif

namespace vantlepack {

namespace {

// The bytes from a piece's start that high_bytes looks at: whole vectors
// that cover any piece and stay within the readable slack after it.
constexpr int scanned_bytes = 48;
static_assert(scanned_bytes % 16 == 0, "the vector loop takes 16 bytes at a time");
static_assert(max_piece_bytes <= scanned_bytes && scanned_bytes <= piece_slack,
              "a piece's bytes may be scanned in whole chunks");

constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }
constexpr std::uint64_t below(int n) { return bit(n) - 1; }

// Bit i set when byte i of the scanned_bytes bytes at p has bit 7 set.
std::uint64_t high_bytes(const unsigned char* p) {
  std::uint64_t m = 0;
#if defined(VANTLEPACK_CHECK_SSE2)
  for (int i = 0; i < scanned_bytes; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << i;
  }
#else
  for (int i = 0; i < scanned_bytes; ++i) {
    if (p[i] >= 0x80) m |= bit(i);
  }
#endif
  return m;
}

void add_event(source_checker& c, source_event_kind kind, source_loss loss, long line,
               long column) {
  c.pending[c.pending_count++] = {kind, loss, line, column};
}

// Reports `loss` at the 0-based `column` of the current line, unless the
// line has reported that kind already.
void report(source_checker& c, source_loss loss, long line, long column) {
  const unsigned mask = 1u << static_cast<unsigned>(loss);
  if ((c.reported & mask) != 0) return;
  c.reported |= mask;
  add_event(c, source_event_kind::finding, loss, line, column + 1);
}

// What the rest of a line past its 41st byte turns into.
void check_continuation(source_checker& c, const piece& p, std::uint64_t visible, long line,
                        long column) {
  if (p.bytes[0] == separator_mark) {
    report(c, source_loss::separator_in_line, line, column);
  } else if (!c.have_name) {
    report(c, source_loss::long_line, line, column);
  } else if (c.row_count < page_rows) {
    if (visible == 0) {
      report(c, source_loss::extra_empty_row, line, column);
    } else {
      report(c, c.after_name ? source_loss::name_spills : source_loss::long_line, line, column);
    }
  }
  // A row past the 24th is reported as dropped, below.
}

// Takes one piece as encode_pages does, and reports what it loses.
void check_piece(source_checker& c, const piece& p) {
  const long line = c.line;
  const long column = c.column;
  if (column == 0) c.reported = 0;
  if (p.bytes[p.size - 1] == '\n') {
    ++c.line;
    c.column = 0;
  } else {
    c.column += p.size;
  }

  const std::uint64_t in_piece = below(p.size);
  // Bytes that show: neither blank nor one that ends a line's text.
  const std::uint64_t visible = ~(p.blanks | p.stops) & in_piece;
  if (column != 0) check_continuation(c, p, visible, line, column);
  c.after_name = false;

  if (p.bytes[0] == separator_mark) {
    if (c.record_empty) {
      if (c.have_name) report(c, source_loss::separator_kept, line, column);
    } else {
      add_event(c, source_event_kind::page_written, source_loss::empty_name, c.name_line, 0);
      c.have_name = false;
      c.row_count = 0;
      c.record_empty = true;
    }
  } else if (!c.have_name) {
    const int n = std::countr_zero(p.blanks | p.stops | bit(p.size));
    if (n == 0) report(c, source_loss::empty_name, line, column);
    const std::uint64_t high = high_bytes(p.bytes) & below(n);
    if (high != 0) report(c, source_loss::high_byte, line, column + std::countr_zero(high));
    c.have_name = true;
    c.record_empty = n == 0;
    c.name_line = line;
    c.after_name = true;
  } else if (c.row_count >= page_rows) {
    if (visible != 0)
      report(c, source_loss::too_many_rows, line, column + std::countr_zero(visible));
  } else {
    const int stop = std::countr_zero(p.stops | bit(p.size));
    const std::uint64_t text = below(std::min(page_columns, stop));
    const std::uint64_t high = high_bytes(p.bytes) & text;
    if (high != 0) report(c, source_loss::high_byte, line, column + std::countr_zero(high));
    if (stop < page_columns && (visible & ~below(stop + 1) & below(page_columns)) != 0) {
      report(c, source_loss::text_after_stop, line, column + stop);
    }
    const std::uint64_t past = visible & ~below(page_columns);
    if (past != 0) report(c, source_loss::past_column_39, line, column + std::countr_zero(past));
    if ((visible & text) != 0) c.record_empty = false;
    ++c.row_count;
  }
}

}  // namespace

const char* describe(source_loss kind) {
  switch (kind) {
    case source_loss::past_column_39:
      return "text past the 39th column of a row is dropped";
    case source_loss::text_after_stop:
      return "a carriage return or NUL byte ends the row here; the text after it is dropped";
    case source_loss::long_line:
      return "line is longer than 41 bytes; from here it is read as a line of its own";
    case source_loss::name_spills:
      return "name line is longer than 41 bytes; from here it is read as the page's first row";
    case source_loss::extra_empty_row:
      return "line end after the 41st byte is read as an extra empty row";
    case source_loss::too_many_rows:
      return "row after the 24th of its page is dropped";
    case source_loss::high_byte:
      return "byte with bit 7 set; a display reads it as a run byte, the end byte or the "
             "end of the name";
    case source_loss::empty_name:
      return "page name is empty; separators end the page only once a cell is written";
    case source_loss::separator_kept:
      return "separator does not end the page, as nothing of it has been written yet";
    case source_loss::separator_in_line:
      return "rest of a line longer than 41 bytes begins with a backtick and is read as a "
             "separator";
  }
  return "unknown loss";
}

void start_source_check(source_checker& c, line_reader& reader, std::FILE* in) {
  start_line_reader(reader, in);
  c.reader = &reader;
  c.line = 1;
  c.column = 0;
  c.reported = 0;
  c.have_name = false;
  c.record_empty = true;
  c.row_count = 0;
  c.name_line = 0;
  c.after_name = false;
  c.pending_count = 0;
  c.pending_next = 0;
  c.finished = false;
  c.last = source_event_kind::end;
}

source_event next_source_event(source_checker& c) {
  for (;;) {
    if (c.pending_next < c.pending_count) return c.pending[c.pending_next++];
    if (c.finished) return {c.last, source_loss::empty_name, c.line, 0};
    c.pending_count = 0;
    c.pending_next = 0;
    const piece p = next_piece(*c.reader);
    if (p.size != 0) {
      check_piece(c, p);
      continue;
    }
    c.finished = true;
    // As the converter: a failed read ends it before the last page is written.
    if (c.reader->failed) {
      c.last = source_event_kind::read_failed;
    } else if (!c.record_empty) {
      add_event(c, source_event_kind::page_written, source_loss::empty_name, c.name_line, 0);
    }
  }
}

}  // namespace vantlepack
