/*
 * Checks escape_bytes one byte at a time: first a table of bytes, the edges of the printable range
 * among them, under both quote modes, then all 256 values by rule with quotes::kept.
 */
#include "encoding/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace vantlepack {
namespace {

// Builds the string from a pointer and the returned length, since escape_bytes writes no
// terminator; the array just fits the longest form of one byte.
std::string escaped(unsigned char byte, quotes q) {
  char out[max_escaped_bytes_per_byte];
  return {out, escape_bytes(out, &byte, 1, q)};
}

TEST(EscapeBytes, PassesPrintableAsciiAndWritesAnyOtherByteInHex) {
  const struct {
    unsigned char byte;
    const char* kept;
    const char* escaped;
  } cases[] = {
      {0x00, "\\x00", "\\x00"}, {0x09, "\\x09", "\\x09"}, {0x1B, "\\x1B", "\\x1B"},
      {0x1F, "\\x1F", "\\x1F"}, {' ', " ", " "},          {'!', "!", "!"},
      {'"', "\"", "\\\""},      {'a', "a", "a"},          {'\\', "\\\\", "\\\\"},
      {'~', "~", "~"},          {0x7F, "\\x7F", "\\x7F"}, {0x80, "\\x80", "\\x80"},
      {0xA0, "\\xA0", "\\xA0"}, {0xC3, "\\xC3", "\\xC3"}, {0xFF, "\\xFF", "\\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escaped(c.byte, quotes::kept), c.kept) << int{c.byte};
    EXPECT_EQ(escaped(c.byte, quotes::escaped), c.escaped) << int{c.byte};
  }
  // Every byte is one of those kinds: printable ASCII but the backslash as
  // itself, any other byte as a backslash and what follows it.
  for (int b = 0; b < 256; ++b) {
    const std::string e = escaped(static_cast<unsigned char>(b), quotes::kept);
    if (b >= 0x20 && b <= 0x7E && b != '\\') {
      EXPECT_EQ(e, std::string(1, static_cast<char>(b))) << b;
    } else {
      EXPECT_EQ(e[0], '\\') << b;
      // A backslash gives two characters, the other bytes here four, as in \x1B.
      EXPECT_EQ(e.size(), b == '\\' ? 2u : 4u) << b;
    }
  }
}

}  // namespace
}  // namespace vantlepack
