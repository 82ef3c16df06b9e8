#include "show/output.h"

#include <cstdio>
#include <cstring>

#include "encoding/escape.h"
#include "encoding/source_writer.h"
#include "show/contact_sheet.h"
#include "show/page_list.h"
#include "show/pager.h"
#include "show/picture_row.h"
#include "show/report.h"

namespace vantlepack {

namespace {

// Where a refusal points, for its diagnostic.
void print_refusal_place(source_refusal why, int at) {
  switch (why) {
    case source_refusal::name_blank:
    case source_refusal::name_carriage_return:
    case source_refusal::name_line_feed:
    case source_refusal::name_nul:
    case source_refusal::name_backtick:
      std::fprintf(stderr, " (name byte %d)", at + 1);
      return;
    case source_refusal::cell_carriage_return:
    case source_refusal::cell_line_feed:
    case source_refusal::cell_nul:
    case source_refusal::row_backtick:
      std::fprintf(stderr, " (row %d, column %d)", at / page_columns + 1, at % page_columns + 1);
      return;
    default:
      std::fprintf(stderr, " (record byte %d)", at);
      return;
  }
}

// Why a page of a page source cannot be written as a source: the byte with
// bit 7 set that the page holds, since every such page comes from one.
void print_high_byte_cause(const source_byte& cause) {
  std::fprintf(stderr,
               "%s holds byte 0x%02X at line %ld, column %ld, which has bit 7 set; use ASCII",
               cause.in_name ? "its name" : "a cell", cause.value, cause.line, cause.column);
}

// Writes a page's source text. To a pipe or a file it goes byte for byte,
// as converting it again needs; on a terminal each line's bytes are escaped
// but for its line feed, so that no name or cell drives the terminal.
void print_source_text(const unsigned char* text, int size) {
  if (!pages_on_terminal()) {
    std::fwrite(text, 1, static_cast<std::size_t>(size), pages_stream());
    return;
  }
  char escaped[max_page_source_bytes * max_escaped_bytes_per_byte];
  std::size_t n = 0;
  for (int at = 0; at < size;) {
    const auto* line_end = static_cast<const unsigned char*>(
        std::memchr(text + at, '\n', static_cast<std::size_t>(size - at)));
    const int end = line_end != nullptr ? static_cast<int>(line_end - text) : size;
    n += escape_bytes(escaped + n, text + at, static_cast<std::size_t>(end - at), quotes::kept);
    if (end < size) escaped[n++] = '\n';
    at = end + 1;
  }
  std::fwrite(escaped, 1, n, pages_stream());
}

// At namespace scope: set up with the program, not guarded on first use.
source_writer writer;

int show_source_text(const shown_page& p) {
  const source_refusal why = write_page_source(writer, *p.page, p.record, p.size);
  if (why == source_refusal::none) {
    start_pages();
    print_source_text(writer.text, writer.size);
    return exit_ok;
  }
  start_diagnostic();
  if (p.offset >= 0) {
    std::fprintf(stderr, "%s: offset %ld: page %ld cannot be written as a source: ", p.label,
                 p.offset, p.number);
  } else {
    std::fprintf(stderr, "%s:%ld: page %ld cannot be written as a source: ", p.label, p.line,
                 p.number);
  }
  if (p.high.line != 0) {
    print_high_byte_cause(p.high);
  } else {
    std::fputs(describe(why), stderr);
    print_refusal_place(why, writer.at);
  }
  std::fputc('\n', stderr);
  return exit_lost;
}

}  // namespace

void begin_output(const show_options& o, char* const* files, int count) {
  if (o.mode == output_mode::list) start_page_list();
  if (o.mode == output_mode::html) begin_sheet(pages_stream(), files, count);
  if (o.mode == output_mode::pictures) {
    // Side by side only where someone looks: to a pipe or a file, one below
    // the other, unless the columns are asked for.
    const int columns = o.columns != 0        ? o.columns
                        : pages_on_terminal() ? pictures_that_fit(size_of_terminal().columns)
                                              : 1;
    start_picture_rows(columns, o.highlight);
  }
}

void end_output(const show_options& o) {
  if (o.mode == output_mode::list) {
    start_pages();
    end_page_list(pages_stream());
  }
  if (o.mode == output_mode::html) {
    start_pages();
    end_sheet(pages_stream());
  }
}

void begin_output_file(const show_options& o, const char* label) {
  if (o.mode == output_mode::html) {
    start_pages();
    begin_sheet_file(pages_stream(), label);
  }
}

void end_output_file(const show_options& o) {
  if (o.mode == output_mode::pictures) {
    start_pages();
    end_picture_row(pages_stream());
  }
  if (o.mode == output_mode::html) {
    start_pages();
    end_sheet_file(pages_stream());
  }
}

int show_page(const show_options& o, const shown_page& p) {
  switch (o.mode) {
    case output_mode::pictures:
      start_pages();
      add_picture(pages_stream(), p.label, p.number, *p.page, p.size);
      return exit_ok;
    case output_mode::source:
      return show_source_text(p);
    case output_mode::list:
      start_pages();
      print_page_line(pages_stream(), p);
      return exit_ok;
    case output_mode::html:
      start_pages();
      add_sheet_page(pages_stream(), p);
      return exit_ok;
    case output_mode::none:
      return exit_ok;
  }
  return exit_ok;
}

void show_lost_page(const show_options& o, long number, const char* diagnostic) {
  if (o.mode != output_mode::html) return;
  start_pages();
  add_sheet_lost_page(pages_stream(), number, diagnostic);
}

}  // namespace vantlepack
