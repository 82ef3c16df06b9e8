#include "show/page_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/memory_stream.h"

namespace vantlepack {
namespace {

using testing::close_capture;
using testing::open_capture;
using testing::output_capture;

// Copies without a bounds check, so the name must fit page.name and the cells must number at most
// page_cells.
decoded_page page_of(const std::string& name, const std::string& cells) {
  decoded_page page{};
  std::memcpy(page.name, name.data(), name.size());
  page.name_size = static_cast<int>(name.size());
  // Cells not given become blanks; left at zero, they would be drawn as marks and listed as
  // unprintable.
  std::memset(page.cells, ' ', sizeof page.cells);
  std::memcpy(page.cells, cells.data(), cells.size());
  page.cells_written = static_cast<int>(cells.size());
  return page;
}

std::string picture(const decoded_page& page, bool highlight) {
  output_capture c;
  if (!open_capture(c)) std::abort();
  print_page_picture(c.file, "f.bin", 3, page, 42, highlight);
  return close_capture(c);
}

// The text must hold at least n line ends, as each step starts just past the one it found.
std::string line_of(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

TEST(PagePicture, DrawsEveryRowOfTheScreenInAFrame) {
  // "AB" on row 1, "C" at row 2, column 39: the last cell of its row.
  const std::string p = picture(page_of("MENU", "AB" + std::string(75, ' ') + "C"), false);
  EXPECT_EQ(line_of(p, 0), "f.bin: page 3 \"MENU\", 42 bytes");
  EXPECT_EQ(line_of(p, 1), "             1         2         3");
  EXPECT_EQ(line_of(p, 2), "    123456789012345678901234567890123456789");
  EXPECT_EQ(line_of(p, 3), "   +---------------------------------------+");
  EXPECT_EQ(line_of(p, 4), "  1|AB                                     |");
  // The C is byte 77 of the cells, and 77 = 1 * 39 + 38, which counted from 1 is row 2, column 39.
  EXPECT_EQ(line_of(p, 5), "  2|                                      C|");
  EXPECT_EQ(line_of(p, 27), " 24|                                       |");
  EXPECT_EQ(line_of(p, 28), line_of(p, 3));
  EXPECT_EQ(p.substr(p.size() - 2), "\n\n") << "a blank line after the frame";
  // One line end for the header, 28 for the frame and one for the blank line.
  EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 30);
}

TEST(PagePicture, MarksUnprintableCellsAndListsThem) {
  // The zero byte is added as a char, since a string literal would end at it.
  const std::string cells = std::string("a\x07") + '\0' + "\x7F\xC1";
  const std::string plain = picture(page_of("X", cells), false);
  EXPECT_EQ(line_of(plain, 4), "  1|a....                                  |");
  EXPECT_EQ(line_of(plain, 29), "    unprintable: 1:2 0x07 1:3 0x00 1:4 0x7F 1:5 0xC1");
  const std::string lit = picture(page_of("X", cells), true);
  // Each mark is switched on and off by itself, even beside another: 4 + 1 + 3 = 8 bytes a cell.
  EXPECT_EQ(line_of(lit, 4), "  1|a\x1b[7m.\x1b[m\x1b[7m.\x1b[m\x1b[7m.\x1b[m\x1b[7m.\x1b[m" +
                                 std::string(34, ' ') + "|");
  EXPECT_EQ(line_of(picture(page_of("X", std::string(20, '\t')), false), 29),
            "    unprintable: 1:1 0x09 1:2 0x09 1:3 0x09 1:4 0x09 1:5 0x09 1:6 0x09 1:7 0x09 "
            "1:8 0x09 and 12 more");
  // A page of nothing else, each cell unprintable.
  EXPECT_EQ(line_of(picture(page_of("X", std::string(page_cells, '\x07')), false), 29),
            "    unprintable: 1:1 0x07 1:2 0x07 1:3 0x07 1:4 0x07 1:5 0x07 1:6 0x07 1:7 0x07 "
            "1:8 0x07 and 928 more");
}

std::string picture_numbered(const decoded_page& page, long number) {
  output_capture c;
  if (!open_capture(c)) std::abort();
  print_page_picture(c.file, "f.bin", number, page, 980, false);
  return close_capture(c);
}

TEST(PagePicture, NumbersPagesInTurnAndOutOfTurn) {
  // Counted up from the last number, across a digit more, and formatted
  // afresh for a number out of turn, after which counting goes on from it.
  const decoded_page page = page_of("", "");
  // The runs of four cross 9 to 10, 99 to 100, 1099 to 1100 and 999999 to 1000000.
  for (const long first : {1L, 8L, 98L, 1099L, 999999L}) {
    for (long number = first; number < first + 4; ++number) {
      EXPECT_EQ(line_of(picture_numbered(page, number), 0),
                "f.bin: page " + std::to_string(number) + " \"\", 980 bytes");
    }
  }
  // Goes back from 1000002, so no digit of the longer number may remain.
  EXPECT_EQ(line_of(picture_numbered(page, 7), 0), "f.bin: page 7 \"\", 980 bytes");
}

TEST(PagePicture, LeavesNoMarkOfAPageOnTheNext) {
  // A page that was marked, or highlighted, before a printable one.
  const decoded_page marked = page_of("A", std::string(page_cells, '\x01'));
  const decoded_page plain = page_of("B", std::string(page_cells, 'x'));
  // Drawn before the marked page, to compare with what is drawn after it.
  const std::string expected = picture(plain, false);
  for (const bool highlight : {false, true}) {
    EXPECT_NE(picture(marked, highlight).find("unprintable"), std::string::npos);
    EXPECT_EQ(picture(plain, highlight), expected);
  }
  EXPECT_EQ(line_of(expected, 27), " 24|" + std::string(page_columns, 'x') + "|");
}

TEST(PagePicture, EscapesTheName) {
  // The backslash and the quote each gain a backslash, and the trailing blank stays.
  EXPECT_EQ(line_of(picture(page_of("a\\\"b\x01\xA0 ", ""), false), 0),
            "f.bin: page 3 \"a\\\\\\\"b\\x01\\xA0 \", 42 bytes");
  EXPECT_EQ(line_of(picture(page_of("", ""), false), 0), "f.bin: page 3 \"\", 42 bytes");
}

}  // namespace
}  // namespace vantlepack
