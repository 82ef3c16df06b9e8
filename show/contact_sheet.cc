/*
 * Writes an HTML document straight to a stdio stream, piece by piece, keeping no state between
 * calls. The tags nest only if the caller keeps the order: begin_sheet, then for each file
 * begin_sheet_file, its figures and end_sheet_file, and end_sheet last. Text from outside passes
 * through put_text, which makes it printable and then escapes it for HTML, while text that is
 * printable already goes to put_html directly. Page cells take a third way, put_row, which keeps
 * one visible character for each byte so that columns stay aligned. No function here reports a
 * failed write.
 */
#include "show/contact_sheet.h"

#include <cstddef>
#include <cstring>

#include "encoding/escape.h"
#include "show/page_picture.h"

namespace vantlepack {

namespace {

// Light and dark, a grid that reflows with the window, and pages that a
// printer never splits. Fonts are the reader's own: nothing is fetched.
constexpr char style[] =
    ":root{color-scheme:light dark;--fg:#1c1c1c;--bg:#f4f4f2;--card:#fff;--line:#c8c8c4;"
    "--dim:#5c5c58;--mark:#b3261e;--mark-bg:#fbe4e2;--warn:#8a5a00}\n"
    "@media (prefers-color-scheme:dark){:root{--fg:#e8e8e4;--bg:#151514;--card:#20201e;"
    "--line:#44443f;--dim:#a4a49c;--mark:#ff9b8f;--mark-bg:#4a201c;--warn:#e8b04a}}\n"
    "body{margin:1.5rem;background:var(--bg);color:var(--fg);"
    "font-family:system-ui,-apple-system,\"Segoe UI\",sans-serif}\n"
    "h1{font-size:1.4rem;margin:0 0 1rem}h2{font-size:1.1rem;margin:1.5rem 0 .75rem;"
    "overflow-wrap:anywhere}\n"
    ".sheet{display:grid;grid-template-columns:repeat(auto-fill,minmax(25rem,1fr));gap:1rem}\n"
    "figure.page{margin:0;padding:.75rem;background:var(--card);border:1px solid var(--line);"
    "border-radius:6px;break-inside:avoid;page-break-inside:avoid}\n"
    "figcaption{font-size:.9rem;overflow-wrap:anywhere}figcaption .place{color:var(--dim)}\n"
    "pre{margin:.5rem 0 0;padding:.3rem .4rem;border:1px solid var(--line);width:max-content;"
    "font-family:ui-monospace,\"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,"
    "\"Courier New\",monospace;font-size:.85rem;line-height:1.25;"
    "font-variant-ligatures:none;font-kerning:none}\n"
    ".mark{color:var(--mark);background:var(--mark-bg)}\n"
    "ul.warnings{margin:.5rem 0 0;padding-left:1.2rem;font-size:.85rem;color:var(--warn)}\n"
    "figure.lost{border-style:dashed}figure.lost p{margin:.5rem 0 0;color:var(--mark)}\n"
    "@media print{body{margin:0;background:#fff;color:#000}figure.page{border-color:#999}}\n";

// Writes the n bytes at `text`, printable ASCII alone, escaped for HTML.
void put_html(std::FILE* out, const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    switch (text[i]) {
      case '&':
        std::fputs("&amp;", out);
        break;
      case '<':
        std::fputs("&lt;", out);
        break;
      case '>':
        std::fputs("&gt;", out);
        break;
      case '"':
        std::fputs("&quot;", out);
        break;
      default:
        // Passes every other byte through unchanged, so a control byte or one with bit 7 set would
        // reach the document as it is: the caller has to rule those out first.
        std::fputc(text[i], out);
    }
  }
}

// Text of our own, or a label or diagnostic that is escaped already.
void put_html(std::FILE* out, const char* text) { put_html(out, text, std::strlen(text)); }

// Writes the n bytes at `text`, from outside, as HTML text: escaped first as
// every name and path is, so that only printable ASCII remains.
void put_text(std::FILE* out, const unsigned char* text, std::size_t n) {
  // Room for the worst case of one 64-byte piece, so the text may be of any length: 150 bytes go
  // out as pieces of 64, 64 and 22. A larger piece needs a larger buffer.
  char escaped[64 * max_escaped_bytes_per_byte];
  while (n != 0) {
    const std::size_t k = n < 64 ? n : 64;
    put_html(out, escaped, escape_bytes(escaped, text, k, quotes::kept));
    text += k;
    n -= k;
  }
}

// A row of cells: blanks as spaces, printable ASCII as itself (escaped for
// HTML), and any other byte as the mark, its value in its title.
void put_row(std::FILE* out, const unsigned char* cells) {
  for (int column = 0; column < page_columns; ++column) {
    const unsigned char c = cells[column];
    if (!printable(c)) {
      // The cell is unsigned, so byte 0x80 gives the title 0x80 with no sign extension. However
      // many bytes the span takes, it shows as one character, which keeps the cells after it in
      // their columns.
      std::fprintf(out, "<span class=\"mark\" title=\"0x%02X\">%s</span>", c, sheet_mark);
    } else if (c == '&') {
      std::fputs("&amp;", out);
    } else if (c == '<') {
      std::fputs("&lt;", out);
    } else if (c == '>') {
      std::fputs("&gt;", out);
    } else {
      std::fputc(c, out);
    }
  }
}

}  // namespace

void begin_sheet(std::FILE* out, char* const* files, int count) {
  std::fputs(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Pages of ",
      out);
  for (int i = 0; i < count; ++i) {
    if (i != 0) std::fputs(", ", out);
    put_text(out, reinterpret_cast<const unsigned char*>(files[i]), std::strlen(files[i]));
  }
  // The style is an argument and not part of the format, so a percent sign in it would be
  // harmless. It goes out unescaped, and so must never contain a closing style tag.
  std::fprintf(out, "</title>\n<style>\n%s</style>\n</head>\n<body>\n<h1>Pages</h1>\n", style);
}

void end_sheet(std::FILE* out) { std::fputs("</body>\n</html>\n", out); }

void begin_sheet_file(std::FILE* out, const char* label) {
  std::fputs("<section>\n<h2>", out);
  // The label is escaped already: only the HTML remains to escape.
  put_html(out, label);
  std::fputs("</h2>\n<div class=\"sheet\">\n", out);
}

void end_sheet_file(std::FILE* out) { std::fputs("</div>\n</section>\n", out); }

// Requires p.page to be set, as its name and cells are read unchecked; a page without them goes to
// add_sheet_lost_page.
void add_sheet_page(std::FILE* out, const shown_page& p) {
  std::fprintf(out, "<figure class=\"page\">\n<figcaption><b>%ld</b> &ldquo;", p.number);
  put_text(out, p.page->name, static_cast<std::size_t>(p.page->name_size));
  // Offset 0 is a real place, the start of a file, so only a negative offset selects the line
  // number instead.
  if (p.offset >= 0) {
    std::fprintf(out, "&rdquo; <span class=\"place\">offset %ld, %d bytes</span>", p.offset,
                 p.size);
  } else {
    std::fprintf(out, "&rdquo; <span class=\"place\">line %ld, %d bytes</span>", p.line, p.size);
  }
  std::fputs("</figcaption>\n<pre>", out);
  for (int row = 0; row < page_rows; ++row) {
    // Line feeds go between rows, not after the last: 24 rows take 23. None precedes the first row
    // either, where HTML would drop it.
    if (row != 0) std::fputc('\n', out);
    // Cells lie row after row without separators: with 39 columns, row 2 starts at cell 78.
    put_row(out, p.page->cells + static_cast<std::ptrdiff_t>(row) * page_columns);
  }
  std::fputs("</pre>\n", out);
  if (p.findings.count != 0 || p.fault.cause != readback_cause::none) {
    std::fputs("<ul class=\"warnings\">\n", out);
    for (int i = 0; i < p.findings.count; ++i) {
      const source_event& e = p.findings.events[i];
      std::fprintf(out, "<li>line %ld, column %ld: ", e.line, e.column);
      char text[max_finding_message_bytes + 64];
      describe(text, sizeof text, e);
      put_html(out, text);
      std::fputs("</li>\n", out);
    }
    if (p.findings.more != 0) {
      std::fprintf(out, "<li>and %ld more</li>\n", p.findings.more);
    }
    // Comes after the findings and their count, and can be the list's only entry. It has no column
    // and gives the page's own line.
    if (p.fault.cause != readback_cause::none) {
      char reason[160];
      format_readback_reason(reason, sizeof reason, p.fault);
      std::fprintf(out, "<li>line %ld: a display reads this page otherwise: ", p.line);
      put_html(out, reason);
      std::fputs("</li>\n", out);
    }
    std::fputs("</ul>\n", out);
  }
  std::fputs("</figure>\n", out);
}

// The figure sits in the same grid as the shown pages, so it belongs between begin_sheet_file and
// end_sheet_file too. The diagnostic is only escaped for HTML, so it must be printable ASCII
// already.
void add_sheet_lost_page(std::FILE* out, long number, const char* diagnostic) {
  std::fprintf(out,
               "<figure class=\"page lost\">\n<figcaption><b>%ld</b> not shown</figcaption>\n<p>",
               number);
  put_html(out, diagnostic);
  std::fputs("</p>\n</figure>\n", out);
}

}  // namespace vantlepack
