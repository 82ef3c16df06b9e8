/*
 * Cuts the source into pieces of at most 41 bytes, each ending early at a line feed, and feeds
 * them in order to one state that builds a page and its record together. A page's first piece
 * gives its name and later ones its rows. Blanks are only counted until a literal follows, so
 * those after the last literal never reach the record.
 */
#include "tests/reference_model.h"

namespace vantlepack::testing {

namespace {

struct model {
  std::string record;  // name and body bytes of the page being built
  int pending = 0;     // blanks counted, not yet written
  model_page page;     // the page being built
  int cursor = 0;      // cells before the next one counted, pending ones aside
  long line_number = 1;
  bool have_name = false;
  int rows = 0;
  model_output out;

  void literal(unsigned char c) {
    cursor += pending;
    while (pending >= 127) {
      // A run byte is 0x80 plus its count, at most 126, since 0xFF ends the record: 130 blanks
      // become 0xFE 0x84.
      record.push_back(static_cast<char>(0xFE));
      pending -= 126;
    }
    if (pending > 0) record.push_back(static_cast<char>(0x80 + pending));
    pending = 0;
    record.push_back(static_cast<char>(c));
    page.cells[static_cast<std::size_t>(cursor++)] = static_cast<char>(c);
  }

  void finish() {
    const std::size_t length = record.size() + 3;
    out.records.push_back(static_cast<char>(length & 0xFF));
    out.records.push_back(static_cast<char>(length >> 8));
    out.records += record;
    out.records.push_back(static_cast<char>(0xFF));
    record.clear();
    out.pages.push_back(page);
  }

  void line(std::string_view piece) {
    if (piece[0] == '`') {
      pending = 0;
      // With no byte in the record, a nameless page stays open: the next piece is a row, not a
      // name.
      if (!record.empty()) {
        finish();
        have_name = false;
        rows = 0;
      }
      return;
    }
    if (!have_name) {
      std::string name;
      for (const char c : piece) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\0') break;
        name.push_back(c);
      }
      out.messages += "Vantle Page: " + name + ".\n";
      page = {name, std::string(936, ' '), line_number};
      cursor = 0;
      // Bit 7 marks the name's last byte: AB is written 0x41 0xC2. The page took its unmarked copy
      // before this.
      if (!name.empty()) name.back() = static_cast<char>(name.back() | 0x80);
      record += name;
      have_name = true;
      return;
    }
    // This limit keeps the cursor within the 936 cells, 24 rows of 39.
    if (rows >= 24) {
      out.messages += "Too many lines, ignored.\n";
      return;
    }
    bool in_text = true;
    for (std::size_t column = 0; column < 39; ++column) {
      unsigned char c = ' ';
      if (in_text && column < piece.size()) c = static_cast<unsigned char>(piece[column]);
      if (c == '\r' || c == '\n' || c == '\0') in_text = false;
      if (!in_text || c == ' ') {
        ++pending;
      } else {
        literal(c);
      }
    }
    ++rows;
  }
};

}  // namespace

model_output model_encode(std::string_view source) {
  model m;
  std::size_t pos = 0;
  while (pos < source.size()) {
    std::size_t n = 0;
    while (n < 41 && pos + n < source.size()) {
      if (source[pos + n++] == '\n') break;
    }
    m.line(source.substr(pos, n));
    if (source[pos + n - 1] == '\n') ++m.line_number;
    pos += n;
  }
  if (!m.record.empty()) m.finish();
  return std::move(m.out);
}

}  // namespace vantlepack::testing
