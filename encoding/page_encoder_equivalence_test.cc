// The encoder against the plain model of the conversion, on many inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench/page_source_generator.h"
#include "encoding/line_reader.h"
#include "tests/memory_stream.h"
#include "tests/reference_model.h"

namespace vantlepack {
namespace {

using testing::encode_bytes;
using testing::encoded;
using testing::model_encode;
using testing::model_output;
using testing::small_read_block;

// Returns true, or describes the first difference as a test failure.
::testing::AssertionResult same_as_model(const std::string& source) {
  const encoded fast = encode_bytes(source);
  const model_output model = model_encode(source);
  if (fast.status != encode_status::ok) return ::testing::AssertionFailure() << "status";
  if (fast.records != model.records) {
    std::size_t i = 0;
    while (i < fast.records.size() && i < model.records.size() &&
           fast.records[i] == model.records[i]) {
      ++i;
    }
    return ::testing::AssertionFailure()
           << "records differ from byte " << i << " of " << model.records.size();
  }
  if (fast.messages != model.messages) return ::testing::AssertionFailure() << "messages differ";
  return ::testing::AssertionSuccess();
}

TEST(EncoderEquivalence, GeneratedPageSources) {
  for (std::uint64_t seed = 1; seed <= 64; ++seed) {
    // A few large enough to take several read blocks.
    const std::size_t bytes = seed % 16 == 0 ? 4 * read_block_bytes : 40000;
    EXPECT_TRUE(same_as_model(bench::make_page_source(seed, bytes))) << "seed " << seed;
  }
}

// Lines of every length from 0 to 90 bytes, around the piece size: blanks
// inside and around them, CR LF, NUL, backticks, empty lines and rows past
// the 24th of a page, names of every length.
std::string lines_of_every_length() {
  std::string tail = "NAME title\n";
  for (int length = 0; length <= 90; ++length) {
    std::string line;
    for (int i = 0; i < length; ++i)
      line.push_back(i % 7 == 3 ? ' ' : static_cast<char>('a' + i % 26));
    if (length % 5 == 1) line.insert(0, std::string(static_cast<std::size_t>(length % 13), ' '));
    if (length % 11 == 2) line[static_cast<std::size_t>(length / 2)] = '\0';
    tail += line + (length % 3 == 0 ? "\r\n" : "\n");
    if (length % 9 == 4) tail += "\n\n\n";
    // Names of 41 bytes and more, whose 41st byte counts.
    if (length % 17 == 0) tail += "`\n" + std::string(41 + length % 5, 'N') + " title\n";
    if (length % 23 == 5) tail += "``\n`\n";
  }
  return tail;
}

// The end of the first block at each offset of the lines, with the block at
// its full size.
TEST(EncoderEquivalence, PiecesAcrossTheEndOfTheReadBlock) {
  const std::string tail = lines_of_every_length();
  const std::size_t last_offset =
      std::min(std::size_t{2} * max_piece_bytes + 2, read_block_bytes - 1);
  for (std::size_t offset = 0; offset <= last_offset; ++offset) {
    // Separators of 41 bytes each, then a line end just before the tail.
    const std::string source = std::string(read_block_bytes - offset - 1, '`') + "\n" + tail;
    EXPECT_TRUE(same_as_model(source)) << "block ends " << offset << " bytes into the tail";
  }
}

// With small blocks, every block end, not only the first, slides across
// every line as the prefix before them grows by a byte: each refill, and
// what a refill leaves unread, meets lines of every length at every offset.
TEST(EncoderEquivalence, EveryBlockEndAcrossLinesOfEveryLength) {
  const std::string tail = lines_of_every_length();
  for (const std::size_t wanted : {min_read_block_bytes, min_read_block_bytes + 1, std::size_t{97},
                                   std::size_t{128}, std::size_t{251}}) {
    // A build whose whole block is small has no larger ones.
    const std::size_t block = std::min(wanted, read_block_bytes);
    const small_read_block limit(block);
    for (std::size_t prefix = 0; prefix < block; ++prefix) {
      const std::string source = std::string(prefix, '`') + "\n" + tail;
      ASSERT_TRUE(same_as_model(source)) << "block of " << block << ", prefix of " << prefix;
    }
  }
}

// Runs of empty lines longer than a mask word, as rows, past the 24th row,
// and as the name line, starting at every offset of a word.
TEST(EncoderEquivalence, LongRunsOfEmptyLines) {
  const std::string run(130, '\n');
  std::string page = "P\n";
  for (int row = 0; row < 24; ++row) page += "r\n";
  const std::string tail = page + run + "end\n`\nQ\n" + run + "x\n`\n" + run + "y\n";
  for (const std::size_t block : {std::size_t{0}, std::size_t{251}}) {
    const small_read_block limit(block);
    for (std::size_t prefix = 0; prefix < 80; ++prefix) {
      EXPECT_TRUE(same_as_model(std::string(prefix, '`') + "\n" + tail))
          << "block of " << block << ", prefix of " << prefix;
    }
  }
}

TEST(EncoderEquivalence, GeneratedPageSourcesInSmallBlocks) {
  const small_read_block limit(97);
  for (std::uint64_t seed = 100; seed < 108; ++seed) {
    EXPECT_TRUE(same_as_model(bench::make_page_source(seed, 20000))) << "seed " << seed;
  }
}

// A run of n blanks between A (column 0 of row 0) and B, for the lengths
// where run bytes change.
TEST(EncoderEquivalence, BlankRunsAroundRunByteLimits) {
  for (const int n :
       {1, 37, 38, 39, 40, 77, 78, 125, 126, 127, 128, 251, 252, 253, 254, 378, 379, 934}) {
    const int cell = 1 + n;
    const int row = cell / 39;
    const int column = cell % 39;
    std::string source = "P\nA" + std::string(row == 0 ? static_cast<std::size_t>(n) : 0, ' ');
    if (row > 0) {
      source += "\n" + std::string(static_cast<std::size_t>(row - 1), '\n') +
                std::string(static_cast<std::size_t>(column), ' ');
    }
    source += "B\n";
    EXPECT_TRUE(same_as_model(source)) << n << " blanks";
  }
}

// Short sources made of the bytes that matter most, in any order, read in
// full blocks and in small ones.
TEST(EncoderEquivalence, RandomByteSoup) {
  static constexpr char alphabet[] = {'\n', '\n', '\n', ' ', ' ',  ' ',    ' ',    '\r',
                                      '\0', '`',  'x',  'Y', '\t', '\x80', '\xFF', '\xA0'};
  std::uint64_t state = 12345;
  for (int round = 0; round < 6000; ++round) {
    const small_read_block limit(round % 2 == 0 ? 0 : min_read_block_bytes + round % 50);
    std::string source;
    const int length = round % 400;
    for (int i = 0; i < length; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      source.push_back(alphabet[(state >> 60) & 0xF]);
    }
    ASSERT_TRUE(same_as_model(source)) << "round " << round;
  }
}

}  // namespace
}  // namespace vantlepack
