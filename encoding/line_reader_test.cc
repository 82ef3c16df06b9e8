#include "encoding/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vantlepack {
namespace {

// The test program runs every test over each vector path in turn (see
// tests/vector_path_main.cc), these among them: classify takes the one in use.
TEST(Classify, TellsWhetherAnyByteHasBit7Set) {
  constexpr std::size_t chunks = 2;
  constexpr std::size_t size = chunks * class_chunk_bytes;
  unsigned char bytes[size];
  unsigned char masks[3][size / 8];
  unsigned char coded[size];
  const block_classes out{masks[0], masks[1], masks[2], coded};
  std::memset(bytes, 0x7F, size);
  EXPECT_FALSE(classify(bytes, chunks, out).any_high);
  for (std::size_t at = 0; at < size; ++at) {
    bytes[at] = 0x80;
    EXPECT_TRUE(classify(bytes, chunks, out).any_high) << at;
    bytes[at] = 0x7F;
  }
}

// A count in each byte lane of the vectors must be folded before it passes
// 255: blocks of line feeds alone, longer than one fold of either path.
TEST(Classify, CountsTheLineFeedsOfALongBlock) {
  for (const std::size_t chunks :
       {std::size_t{63}, std::size_t{64}, std::size_t{127}, std::size_t{128}, std::size_t{300}}) {
    std::vector<unsigned char> bytes(chunks * class_chunk_bytes, '\n');
    bytes[5] = 'x';
    std::vector<unsigned char> masks(chunks * 8 * 3);
    std::vector<unsigned char> coded(bytes.size());
    unsigned char* m = masks.data();
    const std::uint64_t expected = bytes.size() - 1;
    EXPECT_EQ(classify(bytes.data(), chunks, {m, m + chunks * 8, m + chunks * 16, coded.data()})
                  .line_feeds,
              expected)
        << chunks;
  }
}

TEST(Classify, MarksEachByteOfItsClassAndCodesEachBlank) {
  // The bytes of each class, their neighbours, and the same with bit 7 set,
  // where a carry between bytes would show.
  static constexpr unsigned char interesting[] = {'\n', '\r', '\0', ' ',  'a',  0x8A, 0xA0, 0xFF,
                                                  0x80, 0x8D, 0x0B, 0x21, 0x1F, 0x7F, 0x09, 0x81};
  constexpr std::size_t chunks = 3;
  constexpr std::size_t size = chunks * class_chunk_bytes;
  unsigned char bytes[size];
  std::uint64_t state = 99;
  for (int round = 0; round < 1000; ++round) {
    unsigned char expected[3][size / 8] = {};
    unsigned char expected_coded[size];
    for (std::size_t i = 0; i < size; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const unsigned char b = interesting[(state >> 60) & 15];
      bytes[i] = b;
      expected_coded[i] = b == ' ' ? 0x81 : b;
      const auto bit = static_cast<unsigned char>(1u << (i % 8));
      if (b == '\n') expected[0][i / 8] |= bit;
      if (b == ' ') expected[1][i / 8] |= bit;
      if (b == '\n' || b == '\r' || b == '\0') expected[2][i / 8] |= bit;
    }
    unsigned char masks[3][size / 8];
    unsigned char coded[size];
    const bool high = std::any_of(bytes, bytes + size, [](unsigned char b) { return b >= 0x80; });
    const auto line_feeds = static_cast<std::uint64_t>(std::count(bytes, bytes + size, '\n'));
    const block_summary f = classify(bytes, chunks, {masks[0], masks[1], masks[2], coded});
    ASSERT_EQ(f.any_high, high) << round;
    ASSERT_EQ(f.line_feeds, line_feeds) << round;
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(std::memcmp(masks[c], expected[c], size / 8), 0) << "class " << c << ", " << round;
    }
    ASSERT_EQ(std::memcmp(coded, expected_coded, size), 0) << round;
  }
}

// The rule of one byte that steps looking at a byte alone take: the bytes
// that classifying marks as stops, and no other.
TEST(Classify, StopsAreTheBytesThatEndALinesText) {
  constexpr std::size_t size = std::size_t{4} * class_chunk_bytes;
  unsigned char bytes[size];
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i);
  unsigned char masks[3][size / 8];
  unsigned char coded[size];
  classify(bytes, size / class_chunk_bytes, {masks[0], masks[1], masks[2], coded});
  for (std::size_t i = 0; i < size; ++i) {
    EXPECT_EQ((masks[2][i / 8] >> (i % 8) & 1) != 0, ends_text(bytes[i])) << i;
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
  std::size_t taken = 0;
  for (piece p = next_piece(*r); p.size != 0; p = next_piece(*r)) {
    taken += static_cast<std::size_t>(p.size);
    if (taken > source.size()) {
      ADD_FAILURE() << "the pieces run past the end of the input";
      break;
    }
    // A refill never takes more than the block: the slack after it is only
    // ever scanned, and must stay so.
    EXPECT_LE(r->end, r->capacity);
    EXPECT_LE(r->capacity, read_block_bytes);
    out.emplace_back(reinterpret_cast<const char*>(p.bytes), static_cast<std::size_t>(p.size));
    std::uint64_t blanks = 0;
    std::uint64_t stops = 0;
    for (int i = 0; i < p.size; ++i) {
      const unsigned char b = p.bytes[i];
      if (b == ' ') blanks |= std::uint64_t{1} << i;
      if (b == '\n' || b == '\r' || b == '\0') stops |= std::uint64_t{1} << i;
      EXPECT_EQ(p.coded[i], b == ' ' ? 0x81 : b) << "the coded copy is the piece's bytes";
    }
    EXPECT_EQ(p.blanks, blanks) << "masks cover the piece and nothing after it";
    EXPECT_EQ(p.stops, stops);
    EXPECT_EQ(piece_size_at(*r, r->pos - static_cast<std::size_t>(p.size)), p.size)
        << "the size alone is the piece's";
  }
  EXPECT_FALSE(r->failed);
  delete r;
  std::fclose(in);
  return out;
}

TEST(LineReader, CutsAfterLineFeedsOrAt41Bytes) {
  const std::string line50(50, 'q');
  const std::string source = "a b\r\n\n\n" + line50 + "\n" + std::string(41, 'z') + "\n" +
                             std::string("n\0l\n", 4) + "end";
  const std::vector<std::string> expected = {
      "a b\r\n",     "\n",
      "\n",          line50.substr(0, 41),
      "qqqqqqqqq\n", std::string(41, 'z'),
      "\n",          std::string("n\0l\n", 4),
      "end",
  };
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    EXPECT_EQ(pieces(source, chunk), expected) << chunk << " bytes a read";
  }
  EXPECT_TRUE(pieces("", 5).empty());
}

// Pieces cut the plain way: up to and including a line feed, or 41 bytes.
std::vector<std::string> plain_pieces(const std::string& source) {
  std::vector<std::string> out;
  for (std::size_t pos = 0; pos < source.size();) {
    std::size_t size = 0;
    while (size < max_piece_bytes && pos + size < source.size() && source[pos + size++] != '\n') {
    }
    out.push_back(source.substr(pos, size));
    pos += size;
  }
  return out;
}

// Lines of every length from 0 to 90, with the ends of small blocks slid
// across them a byte at a time: the same pieces wherever the blocks end.
TEST(LineReader, SamePiecesWhereverABlockEnds) {
  std::string lines;
  for (int length = 0; length <= 90; ++length) {
    lines += std::string(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26));
    lines += length % 4 == 0 ? "\r\n" : "\n";
  }
  for (const std::size_t wanted : {min_read_block_bytes, std::size_t{97}}) {
    const std::size_t block = std::min(wanted, read_block_bytes);
    limit_read_block_for_testing(block);
    for (std::size_t prefix = 0; prefix < block; ++prefix) {
      const std::string source = std::string(prefix, '`') + lines;
      ASSERT_EQ(pieces(source, std::size_t{1} << 20), plain_pieces(source))
          << block << "-byte block, prefix of " << prefix;
    }
  }
  limit_read_block_for_testing(0);
}

// Sources of several blocks, in blocks of the full size and of small ones,
// read whole or a few bytes a read: the same pieces every time, and no
// refill past the block.
TEST(LineReader, SamePiecesWhateverTheBlockAndTheReads) {
  for (const std::size_t wanted : {std::size_t{0}, min_read_block_bytes, std::size_t{100}}) {
    const std::size_t block = wanted == 0 ? read_block_bytes : std::min(wanted, read_block_bytes);
    limit_read_block_for_testing(block);
    const std::size_t size = 3 * block + 101;
    std::string source;
    std::uint64_t state = block;
    while (source.size() < size) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const auto length = static_cast<std::size_t>((state >> 33) % 90);
      source += std::string(length, static_cast<char>('a' + length % 26)) + "\n";
      if ((state >> 20) % 7 == 0) source += std::string(" \r\0`", 4);
    }
    for (const std::size_t chunk : {std::size_t{3}, std::size_t{1} << 20}) {
      EXPECT_EQ(pieces(source, chunk), plain_pieces(source)) << block << "-byte block, " << chunk;
    }
  }
  limit_read_block_for_testing(0);
}

// The pieces of `source` read from a pipe, which a writer fills `chunk`
// bytes at a time: read directly, a read at a time, as the bytes come.
std::vector<std::string> pieces_from_pipe(const std::string& source, std::size_t chunk) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  std::thread writer([&source, chunk, fd = fds[1]] {
    for (std::size_t pos = 0; pos < source.size();) {
      const ssize_t n = write(fd, source.data() + pos, std::min(chunk, source.size() - pos));
      if (n <= 0) break;
      pos += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  std::FILE* in = fdopen(fds[0], "rb");
  auto* r = new line_reader;
  start_line_reader(*r, in);
  std::vector<std::string> out;
  for (piece p = next_piece(*r); p.size != 0; p = next_piece(*r)) {
    out.emplace_back(reinterpret_cast<const char*>(p.bytes), static_cast<std::size_t>(p.size));
  }
  EXPECT_FALSE(r->failed);
  EXPECT_GE(r->fd, 0) << "a pipe is read from its descriptor";
  delete r;
  writer.join();
  std::fclose(in);
  return out;
}

TEST(LineReader, SamePiecesFromAPipeWhateverItsWritesAre) {
  std::string source;
  for (int length = 0; length <= 90; ++length) {
    source += std::string(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26));
    source += length % 4 == 0 ? "\r\n" : "\n";
  }
  source += std::string(3 * read_block_bytes, 'w') + "\n" + source + "no line end";
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{40}, std::size_t{41},
                                  std::size_t{1000}, std::size_t{1} << 20}) {
    EXPECT_EQ(pieces_from_pipe(source, chunk), plain_pieces(source)) << chunk;
  }
}

// Each piece is handed out once it is whole, without waiting for more: a
// read that would wait fails here, as the pipe does not block.
TEST(LineReader, HandsOutEachPieceOfAPipeAsSoonAsItIsWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  std::FILE* in = fdopen(fds[0], "rb");
  auto* r = new line_reader;
  start_line_reader(*r, in);
  const auto give = [fd = fds[1]](const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  const auto next = [r] {
    const piece p = next_piece(*r);
    return std::string(reinterpret_cast<const char*>(p.bytes), static_cast<std::size_t>(p.size));
  };
  give("P1\nAB\n");
  EXPECT_EQ(next(), "P1\n");
  EXPECT_EQ(next(), "AB\n");
  give(std::string(41, 'x'));
  EXPECT_EQ(next(), std::string(41, 'x'));
  give("part");
  give(" of a line\nrest");
  EXPECT_EQ(next(), "part of a line\n");
  EXPECT_FALSE(r->failed);
  close(fds[1]);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, 0), 0);
  EXPECT_EQ(next(), "rest");
  EXPECT_EQ(next_piece(*r).size, 0);
  EXPECT_FALSE(r->failed);
  delete r;
  std::fclose(in);
}

}  // namespace
}  // namespace vantlepack
