#include "show/contact_sheet.h"

#include <cstddef>
#include <cstring>

#include "encoding/escape.h"
#include "show/page_picture.h"

namespace vantlepack {

namespace {

// Light and dark, a grid that reflows with the window, and on paper two
// columns of pages as wide as their cells, four plain ones to an A4 or a
// Letter sheet, that a printer never splits. The rulers stand beside the
// cells in the cells' own font, but are no part of their text: a reader
// copies the rows alone. Fonts are the reader's own: nothing is fetched.
constexpr char style[] =
    ":root{color-scheme:light dark;--fg:#1c1c1c;--bg:#f4f4f2;--card:#fff;--line:#c8c8c4;"
    "--dim:#5c5c58;--mark:#b3261e;--mark-bg:#fbe4e2;--warn:#8a5a00;--cells:.85rem}\n"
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
    ".glued{white-space:nowrap}\n"
    ".frame{display:grid;grid-template-columns:max-content max-content;margin-top:.5rem}\n"
    "pre,.ruler{font-family:ui-monospace,\"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,"
    "\"Courier New\",monospace;font-size:var(--cells);line-height:1.25;"
    "font-variant-ligatures:none;font-kerning:none}\n"
    "pre{grid-area:2/2;margin:0;padding:.3rem .4rem;border:1px solid var(--line)}\n"
    ".ruler{white-space:pre;color:var(--dim);user-select:none}\n"
    ".ruler.columns{grid-area:1/2;padding:0 calc(.4rem + 1px)}\n"
    ".ruler.rows{grid-area:2/1;padding:calc(.3rem + 1px) .3rem 0 0;text-align:right}\n"
    ".mark{color:var(--mark);background:var(--mark-bg)}\n"
    "ul.warnings{margin:.5rem 0 0;padding-left:1.2rem;font-size:.85rem;color:var(--warn)}\n"
    "figure.lost{border-style:dashed}figure.lost p{margin:.5rem 0 0;color:var(--mark)}\n"
    "@page{margin:12mm}\n"
    "@media print{:root{--cells:7.5pt}body{margin:0;background:#fff;color:#000;font-size:9pt}"
    "h1{font-size:12pt;margin:0 0 2mm}h2{font-size:10pt;margin:3mm 0 2mm}"
    ".sheet{grid-template-columns:repeat(2,min-content);gap:4mm}"
    "figure.page{padding:2mm 3mm;border-color:#999;border-radius:0}"
    "figcaption{font-size:8pt}ul.warnings{font-size:7.5pt}"
    ".mark,.ruler{print-color-adjust:exact;-webkit-print-color-adjust:exact}}\n";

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
        std::fputc(text[i], out);
    }
  }
}

// Text of our own, or a label or diagnostic that is escaped already.
void put_html(std::FILE* out, const char* text) { put_html(out, text, std::strlen(text)); }

// Writes the n bytes at `text`, from outside, as HTML text: escaped first as
// every name and path is, so that only printable ASCII remains.
void put_text(std::FILE* out, const unsigned char* text, std::size_t n) {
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

// The rulers of a page: its columns' tens above their units, and its rows'
// numbers, one a line beside each row.
void put_rulers(std::FILE* out) {
  std::fputs("<div class=\"ruler columns\" aria-hidden=\"true\">", out);
  for (int column = 1; column <= page_columns; ++column) {
    std::fputc(column % 10 == 0 ? static_cast<char>('0' + column / 10 % 10) : ' ', out);
  }
  std::fputc('\n', out);
  for (int column = 1; column <= page_columns; ++column) {
    std::fputc(static_cast<char>('0' + column % 10), out);
  }
  std::fputs("</div>\n<div class=\"ruler rows\" aria-hidden=\"true\">", out);
  for (int row = 1; row <= page_rows; ++row) {
    std::fprintf(out, row == 1 ? "%d" : "\n%d", row);
  }
  std::fputs("</div>\n", out);
}

// A page's name between its quotes, each quote glued to the character beside
// it, so that a long name that wraps leaves neither alone on a line.
void put_quoted_name(std::FILE* out, const unsigned char* name, std::size_t n) {
  const std::size_t head = n < 3 ? n : 1;
  std::fputs("<span class=\"glued\">&ldquo;", out);
  put_text(out, name, head);
  if (head != n) {
    std::fputs("</span>", out);
    put_text(out, name + head, n - head - 1);
    std::fputs("<span class=\"glued\">", out);
    put_text(out, name + n - 1, 1);
  }
  std::fputs("&rdquo;</span>", out);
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

void add_sheet_page(std::FILE* out, const shown_page& p) {
  std::fprintf(out, "<figure class=\"page\">\n<figcaption><b>%ld</b> ", p.number);
  put_quoted_name(out, p.page->name, static_cast<std::size_t>(p.page->name_size));
  if (p.offset >= 0) {
    std::fprintf(out, " <span class=\"place\">offset %ld, %d bytes</span>", p.offset, p.size);
  } else {
    std::fprintf(out, " <span class=\"place\">line %ld, %d bytes</span>", p.line, p.size);
  }
  std::fputs("</figcaption>\n<div class=\"frame\">\n", out);
  put_rulers(out);
  std::fputs("<pre>", out);
  for (int row = 0; row < page_rows; ++row) {
    if (row != 0) std::fputc('\n', out);
    put_row(out, p.page->cells + static_cast<std::ptrdiff_t>(row) * page_columns);
  }
  std::fputs("</pre>\n</div>\n", out);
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

void add_sheet_lost_page(std::FILE* out, long number, const char* diagnostic) {
  std::fprintf(out,
               "<figure class=\"page lost\">\n<figcaption><b>%ld</b> not shown</figcaption>\n<p>",
               number);
  put_html(out, diagnostic);
  std::fputs("</p>\n</figure>\n", out);
}

}  // namespace vantlepack
