#include "show/output.h"

#include <cstdio>
#include <cstring>

#include "encoding/escape.h"
#include "encoding/source_writer.h"
#include "show/contact_sheet.h"
#include "show/finding_output.h"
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

// What the output is told, in the order it comes: the run begins, then for
// each file its start, its pages (shown or lost) and its end, then the run
// ends.
enum class output_step { run_begins, file_begins, page, lost_page, file_ends, run_ends };

struct step_data {
  char* const* files = nullptr;  // run_begins: every file of the run
  int count = 0;
  const char* label = nullptr;  // file_begins
  const shown_page* page = nullptr;
  long number = 0;                   // lost_page: the page's number in its file
  const char* diagnostic = nullptr;  // ... and what standard error was told of it
};

int pictures_step(const show_options& o, output_step step, const step_data& d) {
  switch (step) {
    case output_step::run_begins: {
      // Side by side only where someone looks: to a pipe or a file, one
      // below the other, unless the columns are asked for.
      const int columns = o.columns != 0        ? o.columns
                          : pages_on_terminal() ? pictures_that_fit(size_of_terminal().columns)
                                                : 1;
      start_picture_rows(columns, o.highlight);
      return exit_ok;
    }
    case output_step::file_begins:
      // A file's pictures are written with the stream held: a write of a
      // stream already held takes no lock of its own, each an atomic
      // operation or two, which cost as much as the rest of the write.
      flockfile(pages_stream());
      return exit_ok;
    case output_step::page:
      start_pages();
      add_picture(pages_stream(), d.page->label, d.page->number, *d.page->page, d.page->size);
      return exit_ok;
    case output_step::file_ends:
      start_pages();
      end_picture_row(pages_stream());
      funlockfile(pages_stream());
      return exit_ok;
    default:
      return exit_ok;
  }
}

int sheet_step(output_step step, const step_data& d) {
  if (step == output_step::run_begins) {
    begin_sheet(pages_stream(), d.files, d.count);
    return exit_ok;
  }
  start_pages();
  switch (step) {
    case output_step::file_begins:
      begin_sheet_file(pages_stream(), d.label);
      break;
    case output_step::page:
      add_sheet_page(pages_stream(), *d.page);
      break;
    case output_step::lost_page:
      add_sheet_lost_page(pages_stream(), d.number, d.diagnostic);
      break;
    case output_step::file_ends:
      end_sheet_file(pages_stream());
      break;
    default:
      end_sheet(pages_stream());
      break;
  }
  return exit_ok;
}

// The one place that the output of each mode is chosen.
int output(const show_options& o, output_step step, const step_data& d) {
  switch (o.mode) {
    case output_mode::pictures:
      return pictures_step(o, step, d);
    case output_mode::check:
    case output_mode::fix:
      // A check shows no pages: its findings have been told. A fix writes
      // its text itself.
      return exit_ok;
    case output_mode::list:
      // The lines of text are held until the run ends, whose longest name
      // sets the width of the name field; a JSON line needs no width.
      if (o.format == output_format::json) {
        if (step != output_step::page) return exit_ok;
        start_pages();
        print_page_json(pages_stream(), d.page->file, *d.page);
        return exit_ok;
      }
      if (step == output_step::run_begins) start_page_list();
      if (step == output_step::page) {
        start_pages();
        print_page_line(pages_stream(), *d.page);
      }
      if (step == output_step::run_ends) {
        start_pages();
        if (!end_page_list(pages_stream())) return exit_trouble;
      }
      return exit_ok;
    case output_mode::html:
      return sheet_step(step, d);
    case output_mode::source:
      return step == output_step::page ? show_source_text(*d.page) : exit_ok;
  }
  return exit_ok;
}

}  // namespace

void begin_output(const show_options& o, char* const* files, int count) {
  // Where pages go through a pager, the warnings go beside them.
  if (describe(o.mode).shows_pages) warnings_beside_pages();
  begin_findings(o.format);
  step_data d;
  d.files = files;
  d.count = count;
  output(o, output_step::run_begins, d);
}

void end_output(const show_options& o) {
  output(o, output_step::run_ends, step_data{});
  end_findings(o.format);
}

void begin_output_file(const show_options& o, const char* label) {
  step_data d;
  d.label = label;
  output(o, output_step::file_begins, d);
}

void end_output_file(const show_options& o) { output(o, output_step::file_ends, step_data{}); }

int show_page(const show_options& o, const shown_page& p) {
  step_data d;
  d.page = &p;
  return output(o, output_step::page, d);
}

void show_lost_page(const show_options& o, long number, const char* diagnostic) {
  step_data d;
  d.number = number;
  d.diagnostic = diagnostic;
  output(o, output_step::lost_page, d);
}

}  // namespace vantlepack
