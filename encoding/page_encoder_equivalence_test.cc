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

// Lines of every length around the piece size, blanks inside and around
// them, CR LF, NUL and backticks, laid so that the end of the first block
// falls at each offset of them in turn.
TEST(EncoderEquivalence, PiecesAcrossTheEndOfTheReadBlock) {
  std::string tail = "NAME title\n";
  for (int length = 0; length <= 90; ++length) {
    std::string line;
    for (int i = 0; i < length; ++i)
      line.push_back(i % 7 == 3 ? ' ' : static_cast<char>('a' + i % 26));
    if (length % 5 == 1) line.insert(0, std::string(static_cast<std::size_t>(length % 13), ' '));
    if (length % 11 == 2) line[static_cast<std::size_t>(length / 2)] = '\0';
    tail += line + (length % 3 == 0 ? "\r\n" : "\n");
    if (length % 17 == 0) tail += "`\nNEXT\n";
  }
  const std::size_t last_offset =
      std::min(std::size_t{2} * max_piece_bytes + 2, read_block_bytes - 1);
  for (std::size_t offset = 0; offset <= last_offset; ++offset) {
    // Separators of 41 bytes each, then a line end just before the tail.
    const std::string source = std::string(read_block_bytes - offset - 1, '`') + "\n" + tail;
    EXPECT_TRUE(same_as_model(source)) << "block ends " << offset << " bytes into the tail";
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

// Short sources made of the bytes that matter most, in any order.
TEST(EncoderEquivalence, RandomByteSoup) {
  static constexpr char alphabet[] = {'\n', '\n', '\n', ' ', ' ',  ' ',    ' ',    '\r',
                                      '\0', '`',  'x',  'Y', '\t', '\x80', '\xFF', '\xA0'};
  std::uint64_t state = 12345;
  for (int round = 0; round < 3000; ++round) {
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
