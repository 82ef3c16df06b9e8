// Which pages a display reads otherwise: the converter's warnings against a
// reader's decoding of each record beside the page that the plain model of
// the conversion built.
#include "encoding/readback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "encoding/line_reader.h"
#include "tests/memory_stream.h"
#include "tests/readback_check.h"

namespace vantlepack {
namespace {

using testing::encode_bytes;
using testing::small_read_block;

::testing::AssertionResult warns_exactly_the_misread_pages(const std::string& source) {
  const std::string mismatch = testing::readback_mismatch(source);
  if (mismatch.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatch;
}

// Sources of the bytes that decide it: bit 7 bytes of every kind, empty
// names (a line feed right after a separator), blanks that make run bytes,
// separators that a still empty page outlives; in full and in small blocks,
// so that pages and their names cross block ends.
TEST(Readback, WarnsExactlyThePagesThatADisplayReadsOtherwise) {
  static constexpr char alphabet[] = {'\n', '\n', '\n', ' ',  ' ',    ' ',    ' ',    '`',
                                      'x',  'Y',  'x',  '\r', '\x80', '\x81', '\xC3', '\xFF'};
  std::uint64_t state = 777;
  for (int round = 0; round < 8000; ++round) {
    const small_read_block limit(round % 2 == 0 ? 0 : min_read_block_bytes + round % 70);
    std::string source;
    const int length = round % 600;
    // Some rounds hold no bit 7 byte at all, where only empty names count.
    const unsigned kinds = round % 5 == 0 ? 12 : 16;
    for (int i = 0; i < length; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      source.push_back(alphabet[((state >> 60) & 0xF) % kinds]);
    }
    ASSERT_TRUE(warns_exactly_the_misread_pages(source)) << "round " << round;
  }
}

// Lines are counted across many blocks, and the line of a name is kept when
// the block that held it is replaced before its page ends.
TEST(Readback, NamesTheLineOfTheNameAcrossBlocks) {
  for (const std::size_t block : {std::size_t{0}, std::size_t{97}}) {
    const small_read_block limit(block);
    std::string source;
    for (int page = 0; page < 3000; ++page) {
      source += page % 3 == 0 ? "P\n" : "\n";  // nameless pages that read back unchanged
      source += "row one\n  \n";
      if (page % 997 == 5) source += "x\xC3\n";
      if (page % 1009 == 7) source += std::string(30, '\n') + "late \xFF\n";
      source += "`\n";
    }
    ASSERT_TRUE(warns_exactly_the_misread_pages(source)) << "block " << block;
  }
}

// A nameless page whose first byte with bit 7 set, a run byte or a cell's,
// comes after k literals: a display takes it for the name's end only among
// the first 41 bytes, whichever step of the search it falls in.
TEST(Readback, AMissingNameIsToldUpToTheLastByteADisplayLooksAt) {
  for (const char* high : {"  B", "\xC3"}) {
    for (int k = 0; k <= 46; ++k) {
      // Rows of literals, and the byte on a row of its own: the blanks that
      // end a short row are the run byte at k themselves.
      std::string source = "\n";
      for (int left = k; left > 0; left -= page_columns) {
        source += std::string(static_cast<std::size_t>(std::min(left, page_columns)), 'A') + "\n";
      }
      source += std::string(high) + "\n";
      std::string warnings;
      encode_bytes(source, &warnings);
      const bool told = warnings.find("its name is empty") != std::string::npos;
      EXPECT_EQ(told, k < max_name_bytes) << k << " literals before " << testing::hex(high);
      EXPECT_TRUE(warns_exactly_the_misread_pages(source)) << k;
    }
  }
}

TEST(Readback, TheFirstCauseInTheRecordsOrder) {
  struct example {
    const char* source;
    const char* reason;  // after "otherwise: "; empty for none
  };
  const example examples[] = {
      {"P\xC3\xA9\nAB \xFF\n",
       "its name holds byte 0xC3 at column 2, which has bit 7 set; use ASCII"},
      {"E\ncaf\xC3\xA9 au lait\n",
       "cell 1:4 holds byte 0xC3, which a display reads as 67 blanks; use ASCII"},
      {"E\nab\n\x81\n", "cell 2:1 holds byte 0x81, which a display reads as 1 blank; use ASCII"},
      {"E\n\n   \xFF\n",
       "cell 2:4 holds byte 0xFF, which ends the record for a display; use ASCII"},
      {"E\n\x80 \x80\n", ""},
      {"\n  HI\n",
       "its name is empty, so a display takes its first cells for a name; give the page a name"},
      {"\nHI\n", ""},
      // The blanks before a separator that a nameless page outlives are dropped.
      {"\n   \n`\nHI\n", ""},
      {"\n\x80\n",
       "its name is empty, so a display takes its first cells for a name; give the page a name"},
      // A cell's byte with bit 7 set among them is the end of that name too.
      {"\nA\xC3\n",
       "its name is empty, so a display takes its first cells for a name; give the page a name"},
      {"\n\xFF\n",
       "its name is empty, so a display takes its first cells for a name; give the page a name"},
      // Past the first 41 bytes, a nameless page's run bytes are read as runs.
      {"\nAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nAA\n  \xC3\n",
       "cell 3:3 holds byte 0xC3, which a display reads as 67 blanks; use ASCII"},
      {"\nAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nA\n  B\n",
       "its name is empty, so a display takes its first cells for a name; give the page a name"},
      {"\nAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nAA\n  B\n", ""},
  };
  for (const example& e : examples) {
    std::string warnings;
    encode_bytes(e.source, &warnings);
    const std::string expected =
        *e.reason == '\0' ? ""
                          : std::string("SOURCE:1: warning: a display reads page 1 otherwise: ") +
                                e.reason + " [display-reads-otherwise]\n";
    EXPECT_EQ(warnings, expected) << testing::hex(e.source);
    EXPECT_TRUE(warns_exactly_the_misread_pages(e.source)) << testing::hex(e.source);
  }
}

}  // namespace
}  // namespace vantlepack
