// The cells of a page in the contact sheet: each printable byte as itself,
// HTML's own three escaped, and any other byte as the mark.
#include "show/contact_sheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantlepack {
namespace {

// The sheet's figure of a page whose cells, from the first, are `text`.
std::string figure_of(const std::string& text) {
  static decoded_page page;
  std::memset(page.cells, ' ', sizeof page.cells);
  std::memcpy(page.cells, text.data(), text.size());
  page.cells_written = static_cast<int>(text.size());
  page.name_size = 1;
  page.name[0] = 'P';
  const shown_page p{"pages.bin", "pages.bin", 1,  &page, nullptr,         0,
                     0,           0,           {}, 0,     {nullptr, 0, 0}, {}};
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  if (out == nullptr) std::abort();
  add_sheet_page(out, p);
  std::fclose(out);
  std::string figure(bytes, size);
  std::free(bytes);
  return figure;
}

TEST(ContactSheet, WritesEachCellAsItShows) {
  // Every printable byte, the 95 of them over three rows, each row as it
  // shows, its blanks too.
  std::string printable;
  for (int c = 0x20; c <= 0x7E; ++c) printable += static_cast<char>(c);
  const std::string figure = figure_of(printable);
  for (std::size_t row = 0; row < 3; ++row) {
    std::string cells = printable.substr(row * page_columns, page_columns);
    cells.resize(page_columns, ' ');
    std::string shown;
    for (const char c : cells) {
      shown += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    EXPECT_NE(figure.find(shown + "\n"), std::string::npos) << "row " << row + 1 << ":\n" << figure;
  }

  // Any other byte is the mark, its value in its title.
  for (const int c : {0x00, 0x09, 0x1F, 0x7F, 0x80, 0xFF}) {
    const std::string mark = "<span class=\"mark\" title=\"0x" +
                             std::string(1, "0123456789ABCDEF"[c >> 4]) +
                             "0123456789ABCDEF"[c & 15] + "\">" + sheet_mark + "</span>";
    EXPECT_NE(figure_of(std::string("A") + static_cast<char>(c) + "B").find("A" + mark + "B"),
              std::string::npos)
        << c;
  }
}

}  // namespace
}  // namespace vantlepack
