#include "encoding/source_writer.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/byte_classes.h"
#include "encoding/line_reader.h"
#include "encoding/page_codec.h"
#include "encoding/record_text.h"

namespace vantlepack {

namespace {

constexpr unsigned char line_feed = '\n';
constexpr unsigned char carriage_return = '\r';
constexpr unsigned char nul = 0;

// The bytes that end a name line's name, and all but the blank a row's text.
bool ends_text(unsigned char b) { return b == line_feed || b == carriage_return || b == nul; }

source_refusal refuse(source_writer& w, source_refusal r, int at) {
  w.size = 0;
  w.at = at;
  return r;
}

source_refusal name_refusal(unsigned char b) {
  switch (b) {
    case blank:
      return source_refusal::name_blank;
    case carriage_return:
      return source_refusal::name_carriage_return;
    case line_feed:
      return source_refusal::name_line_feed;
    default:
      return source_refusal::name_nul;
  }
}

source_refusal cell_refusal(unsigned char b) {
  switch (b) {
    case carriage_return:
      return source_refusal::cell_carriage_return;
    case line_feed:
      return source_refusal::cell_line_feed;
    default:
      return source_refusal::cell_nul;
  }
}

void put(source_writer& w, unsigned char b) { w.text[w.size++] = b; }

// Writes the name line. The name's last byte reaches the record with bit 7
// set whatever it was, so where its plain value would end the name or make
// the line a separator it is written marked; every earlier byte is written
// as it stands, and can be neither.
source_refusal write_name(source_writer& w, const unsigned char* name, int n) {
  for (int i = 0; i < n; ++i) {
    unsigned char b = name[i];
    const bool ends_name = b == blank || ends_text(b);
    const bool starts_separator = i == 0 && b == separator_mark;
    if (ends_name || starts_separator) {
      if (i + 1 < n) {
        return refuse(w, starts_separator ? source_refusal::name_backtick : name_refusal(b), i);
      }
      b |= name_mark;
    }
    put(w, b);
  }
  // A longest name fills its read: a line feed after it would be a row.
  if (n < max_name_bytes) put(w, line_feed);
  return source_refusal::none;
}

// The blank bits of row `row` of a page classified into `c`.
std::uint64_t row_blanks(const page_classes& c, int row) {
  const int first = row * page_columns;
  const int word = first / 64;
  const int shift = first % 64;
  // The bits from the next word, shifted in two steps for a shift of 0.
  const std::uint64_t bits =
      (c.blanks[word] >> shift) | ((c.blanks[word + 1] << 1) << (63 - shift));
  return bits & ((std::uint64_t{1} << page_columns) - 1);
}

// The bytes of a row's text: up to its last cell that `shown` marks, or none.
// Without a branch on a row with no such cell, which a page may have anywhere.
int text_bytes(std::uint64_t shown) {
  return 63 - std::countl_zero(shown | 1) + (shown != 0 ? 1 : 0);
}

// The first cell of the n at `cells` that would end a row's text, or n.
int first_stop(const unsigned char* cells, int n) {
  int column = 0;
  while (column < n && !ends_text(cells[column])) ++column;
  return column;
}

// Writes the rows up to the last one with a non-blank cell, each without its
// trailing blanks.
source_refusal write_rows(source_writer& w, const unsigned char* page, int cells_written,
                          const page_classes& c) {
  const int rows = (cells_written + page_columns - 1) / page_columns;
  int backtick_row = rows;  // the first row that begins with a backtick
  // The text's end, held here rather than in w for the rows' sake.
  unsigned char* out = w.text + w.size;
  for (int row = 0; row < rows; ++row) {
    const unsigned char* cells = page + static_cast<std::ptrdiff_t>(row) * page_columns;
    const std::uint64_t shown = ~row_blanks(c, row) & ((std::uint64_t{1} << page_columns) - 1);
    const int text = text_bytes(shown);
    if (text > 0 && cells[0] == separator_mark && backtick_row == rows) backtick_row = row;
    // The whole row is copied, in one fixed move, and its text kept: the
    // buffer holds a whole row's worth for each row.
    std::memcpy(out, cells, page_columns);
    out += text;
    *out++ = line_feed;
  }
  w.size = static_cast<int>(out - w.text);
  // The bytes that would end a row are looked for only on a page that holds
  // a byte as low as they are.
  const bool may_stop = c.low;
  if (may_stop) {
    // The rows' texts again, in order, for the first byte that would end
    // one, up to the first row that begins with a backtick.
    for (int row = 0; row < backtick_row; ++row) {
      const unsigned char* cells = page + static_cast<std::ptrdiff_t>(row) * page_columns;
      const std::uint64_t shown = ~row_blanks(c, row) & ((std::uint64_t{1} << page_columns) - 1);
      const int text = text_bytes(shown);
      const int column = first_stop(cells, text);
      if (column < text) {
        return refuse(w, cell_refusal(cells[column]), row * page_columns + column);
      }
    }
  }
  if (backtick_row < rows) {
    return refuse(w, source_refusal::row_backtick, backtick_row * page_columns);
  }
  put(w, separator_mark);
  put(w, line_feed);
  return source_refusal::none;
}

// Writes the rows of a page that text_refusal found nothing in, so that no
// cell can end a row's text and no row begins with a backtick: only each
// row's last non-blank cell is looked for, with no classifying of the page.
void write_sound_rows(source_writer& w, const unsigned char* page, int cells_written) {
  const int rows = (cells_written + page_columns - 1) / page_columns;
  unsigned char* out = w.text + w.size;
  for (int row = 0; row < rows; ++row) {
    const unsigned char* cells = page + static_cast<std::ptrdiff_t>(row) * page_columns;
    const std::uint64_t shown =
        ~blank_bits(cells, page_columns) & ((std::uint64_t{1} << page_columns) - 1);
    std::memcpy(out, cells, page_columns);
    out += text_bytes(shown);
    *out++ = line_feed;
  }
  *out++ = separator_mark;
  *out++ = line_feed;
  w.size = static_cast<int>(out - w.text);
}

// Compares the body with the codes the converter gives the page's cells: a
// literal for each non-blank cell, and before it the stretch of blanks since
// the last one as 0xFE for each full 126 while more than 126 remain, then one
// byte for the rest. Nothing follows the last literal.
source_refusal check_body(source_writer& w, const decoded_page& page, const unsigned char* record,
                          int size) {
  const int body = 2 + page.name_size;
  const int end = size - 1;
  for (int i = body; i < end; ++i) {
    if (record[i] == blank) return refuse(w, source_refusal::blank_literal, i);
  }
  if (end > body && record[end - 1] >= first_run_byte) {
    int first = end - 1;
    while (first > body && record[first - 1] >= first_run_byte) --first;
    return refuse(w, source_refusal::runs_at_end, first);
  }

  int pos = body;
  int run = 0;
  for (int cell = 0; cell < page.cells_written; ++cell) {
    const unsigned char c = page.cells[cell];
    if (c == blank) {
      ++run;
      continue;
    }
    for (; run > longest_run; run -= longest_run) {
      if (record[pos] != last_run_byte) return refuse(w, source_refusal::runs_split, pos);
      ++pos;
    }
    if (run > 0) {
      if (record[pos] != run_byte_base + run) return refuse(w, source_refusal::runs_split, pos);
      ++pos;
      run = 0;
    }
    // The cells were decoded from these bytes, so once the runs before a
    // literal agree the literal does too, and pos never passes the end byte.
    ++pos;
  }
  if (pos != end) return refuse(w, source_refusal::runs_split, pos);
  return source_refusal::none;
}

// Compares the record of the text with the page's record, byte for byte.
source_refusal check_record(source_writer& w, const decoded_page& page, const unsigned char* record,
                            int size) {
  const page_record made =
      encode_classified_page(w.converted, page.name, page.name_size, page.cells, w.classes);
  const unsigned char* converted = w.converted.record;
  if (made.length == size && std::memcmp(converted, record, static_cast<std::size_t>(size)) == 0) {
    return source_refusal::none;
  }
  int at = 0;
  while (at < made.length && at < size && converted[at] == record[at]) ++at;
  return refuse(w, source_refusal::converts_otherwise, at);
}

}  // namespace

const char* describe(source_refusal r) {
  switch (r) {
    case source_refusal::none:
      return "it can be written";
    case source_refusal::name_blank:
      return "the name holds a blank, which would end it";
    case source_refusal::name_carriage_return:
      return "the name holds a carriage return, which would end it";
    case source_refusal::name_line_feed:
      return "the name holds a line feed, which would end it";
    case source_refusal::name_nul:
      return "the name holds a NUL byte, which would end it";
    case source_refusal::name_backtick:
      return "the name begins with a backtick, which would make it a separator";
    case source_refusal::cell_carriage_return:
      return "a cell holds a carriage return, which would end its row";
    case source_refusal::cell_line_feed:
      return "a cell holds a line feed, which would end its row";
    case source_refusal::cell_nul:
      return "a cell holds a NUL byte, which would end its row";
    case source_refusal::row_backtick:
      return "a row begins with a backtick, which would make it a separator";
    case source_refusal::blank_literal:
      return "the body holds a blank as a literal, which the converter writes as a run";
    case source_refusal::runs_at_end:
      return "the body ends in run bytes, which the converter never writes";
    case source_refusal::runs_split:
      return "blank cells are split into run bytes otherwise than the converter splits them, "
             "as a byte with bit 7 set in the source would";
    case source_refusal::converts_otherwise:
      return "the source written would convert into other bytes";
  }
  return "unknown reason";
}

source_refusal write_page_text(source_writer& w, const unsigned char* name, int n,
                               const unsigned char* cells, int cells_written,
                               const page_classes& c) {
  w.size = 0;
  w.at = 0;
  const source_refusal r = write_name(w, name, n);
  return r == source_refusal::none ? write_rows(w, cells, cells_written, c) : r;
}

source_refusal write_page_source(source_writer& w, const decoded_page& page,
                                 const unsigned char* record, int size) {
  int at = 0;
  const source_refusal r = text_refusal(record, size, page.name_size, at);
  if (r != source_refusal::none) return refuse(w, r, at);
  w.size = 0;
  w.at = 0;
  write_name(w, page.name, page.name_size);
  write_sound_rows(w, page.cells, page.cells_written);
  return source_refusal::none;
}

source_refusal write_page_source_by_coding(source_writer& w, const decoded_page& page,
                                           const unsigned char* record, int size) {
  // One look at the cells serves the text and the record it converts into.
  classify_page(page.cells, w.classes);
  source_refusal r =
      write_page_text(w, page.name, page.name_size, page.cells, page.cells_written, w.classes);
  // The record that the text converts into is compared first: when it is
  // the page's own, no closer look can find fault, and only a record that
  // differs is looked at for the reason why.
  if (r == source_refusal::none && check_record(w, page, record, size) != source_refusal::none) {
    r = check_body(w, page, record, size);
    if (r == source_refusal::none) r = source_refusal::converts_otherwise;
  }
  return r;
}

}  // namespace vantlepack
