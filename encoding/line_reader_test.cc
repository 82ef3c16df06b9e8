#include "encoding/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

namespace vantlepack {
namespace {

TEST(ClassifyChunk, BothPathsMarkEachByteOfItsClass) {
  // The bytes of each class, their neighbours, and the same with bit 7 set,
  // where a carry between bytes would show.
  static constexpr unsigned char interesting[] = {'\n', '\r', '\0', ' ',  'a',  0x8A, 0xA0, 0xFF,
                                                  0x80, 0x8D, 0x0B, 0x21, 0x1F, 0x7F, 0x09, 0x01};
  unsigned char chunk[class_chunk_bytes];
  std::uint64_t state = 99;
  for (int round = 0; round < 4000; ++round) {
    chunk_classes expected{0, 0, 0};
    for (int i = 0; i < class_chunk_bytes; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const unsigned char b = interesting[(state >> 60) & 15];
      chunk[i] = b;
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (b == '\n') expected.line_feeds |= bit;
      if (b == ' ') expected.blanks |= bit;
      if (b == '\n' || b == '\r' || b == '\0') expected.stops |= bit;
    }
    for (const chunk_classes c : {classify_chunk(chunk), classify_chunk_portable(chunk)}) {
      ASSERT_EQ(c.line_feeds, expected.line_feeds) << round;
      ASSERT_EQ(c.blanks, expected.blanks) << round;
      ASSERT_EQ(c.stops, expected.stops) << round;
    }
  }
}

// The pieces of `source` as strings, read from a stream that gives at most
// `chunk` bytes a read, as a pipe may.
std::vector<std::string> pieces(const std::string& source, std::size_t chunk) {
  struct cookie {
    const std::string* text;
    std::size_t pos;
    std::size_t chunk;
  } c{&source, 0, chunk};
  cookie_io_functions_t io{};
  io.read = [](void* p, char* buffer, std::size_t size) -> ssize_t {
    auto& k = *static_cast<cookie*>(p);
    std::size_t n = std::min({size, k.chunk, k.text->size() - k.pos});
    k.text->copy(buffer, n, k.pos);
    k.pos += n;
    return static_cast<ssize_t>(n);
  };
  std::FILE* in = fopencookie(&c, "rb", io);
  auto* r = new line_reader;
  start_line_reader(*r, in);
  std::vector<std::string> out;
  for (piece p = next_piece(*r); p.size != 0; p = next_piece(*r)) {
    out.emplace_back(reinterpret_cast<const char*>(p.bytes), static_cast<std::size_t>(p.size));
    std::uint64_t blanks = 0;
    std::uint64_t stops = 0;
    for (int i = 0; i < p.size; ++i) {
      const unsigned char b = p.bytes[i];
      if (b == ' ') blanks |= std::uint64_t{1} << i;
      if (b == '\n' || b == '\r' || b == '\0') stops |= std::uint64_t{1} << i;
    }
    EXPECT_EQ(p.blanks, blanks) << "masks cover the piece and nothing after it";
    EXPECT_EQ(p.stops, stops);
  }
  EXPECT_FALSE(r->failed);
  delete r;
  std::fclose(in);
  return out;
}

TEST(LineReader, CutsAfterLineFeedsOrAt41Bytes) {
  const std::string line50(50, 'q');
  const std::string source =
      "a b\r\n\n" + line50 + "\n" + std::string(41, 'z') + "\n" + std::string("n\0l\n", 4) + "end";
  const std::vector<std::string> expected = {"a b\r\n",
                                             "\n",
                                             line50.substr(0, 41),
                                             "qqqqqqqqq\n",
                                             std::string(41, 'z'),
                                             "\n",
                                             std::string("n\0l\n", 4),
                                             "end"};
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    EXPECT_EQ(pieces(source, chunk), expected) << chunk << " bytes a read";
  }
  EXPECT_TRUE(pieces("", 5).empty());
}

}  // namespace
}  // namespace vantlepack
