// Reading a page source in the pieces that its format is made of: a piece
// ends after a line feed, at its 41st byte, or at the end of the input.
//
// The input is taken from the stream in large blocks, so that a piece costs
// no library call and is never copied, and each piece comes with bit masks of
// its blanks and of the bytes that end a line's text, so that the encoder can
// take whole words at a time instead of branching on every cell.
#ifndef VANTLEPACK_ENCODING_LINE_READER_H_
#define VANTLEPACK_ENCODING_LINE_READER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantlepack {

inline constexpr int max_piece_bytes = 41;
// A build for fuzzing or for the sanitizers may make the read block small, so
// that short inputs cross many of its ends.
#ifndef VANTLEPACK_READ_BLOCK_BYTES
#define VANTLEPACK_READ_BLOCK_BYTES 65536
#endif
inline constexpr std::size_t read_block_bytes = VANTLEPACK_READ_BLOCK_BYTES;
static_assert(read_block_bytes >= std::size_t{2} * max_piece_bytes,
              "a refill must yield a whole piece");
// A piece's bytes are followed by at least this many readable bytes (of no
// meaning), so that they may be scanned and copied in fixed-size chunks.
inline constexpr int piece_slack = 64;
// How many bytes from a piece's start classify_bytes looks at.
inline constexpr int classified_bytes = 48;
static_assert(max_piece_bytes < classified_bytes && classified_bytes <= piece_slack,
              "a piece and what is looked at past it must fit the slack");

// Bit i of each mask stands for byte i.
struct byte_classes {
  std::uint64_t line_feeds;  // 0x0A
  std::uint64_t blanks;      // 0x20
  std::uint64_t stops;       // CR, LF and NUL: the bytes that end a line's text
};

// Classifies the classified_bytes bytes at p, a byte at a time: the portable
// path, and the measure of the vector path below.
byte_classes classify_bytes_portable(const unsigned char* p);

// Classifies the classified_bytes bytes at p. The bits up to the first line
// feed, and its own, are exact; those after it may be left clear, as no piece
// reaches past a line feed. Requires: classified_bytes readable bytes at p.
#if defined(__SSE2__)
inline byte_classes classify_bytes(const unsigned char* p) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i zero = _mm_setzero_si128();
  const auto mask = [](__m128i m) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
  };
  byte_classes c{0, 0, 0};
  for (int i = 0; i < classified_bytes; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lf = _mm_cmpeq_epi8(v, line_feed);
    const __m128i stop =
        _mm_or_si128(lf, _mm_or_si128(_mm_cmpeq_epi8(v, carriage_return), _mm_cmpeq_epi8(v, zero)));
    c.line_feeds |= mask(lf) << i;
    c.blanks |= mask(_mm_cmpeq_epi8(v, blank)) << i;
    c.stops |= mask(stop) << i;
    if (c.line_feeds != 0) break;  // nothing after it is of use
  }
  return c;
}
#else
inline byte_classes classify_bytes(const unsigned char* p) { return classify_bytes_portable(p); }
#endif

struct piece {
  const unsigned char* bytes;  // valid until the next call of next_piece
  int size;                    // 1 to max_piece_bytes; 0 at the end of the input
  std::uint64_t blanks;        // classes of bytes[0 .. size-1] only
  std::uint64_t stops;
};

// The reader's state. It holds the whole read block, too large for a small
// stack: keep it in static storage or allocate it once, and set it going with
// start_line_reader.
struct line_reader {
  std::FILE* in;
  std::size_t pos;  // next unread byte of `block`
  std::size_t end;  // end of the bytes read into `block`
  bool at_end;      // the stream has nothing more to give
  bool failed;      // ... because a read failed
  alignas(16) unsigned char block[read_block_bytes + piece_slack];
};

// Sets `r` to read `in` from its current position, forgetting any earlier
// stream. Requires: `in` open for reading.
void start_line_reader(line_reader& r, std::FILE* in);

// Moves the unread bytes to the front of the block and fills the rest of it
// from the stream, noting the end of the input or a failed read.
void refill(line_reader& r);

// Returns the next piece of the input, or one of size 0 when the input has
// ended or a read has failed (r.failed tells which); the bytes received
// before a failure are still given out first.
inline piece next_piece(line_reader& r) {
  if (r.end - r.pos < max_piece_bytes && !r.at_end) refill(r);
  const std::size_t available = r.end - r.pos;
  if (available == 0) return {nullptr, 0, 0, 0};

  const unsigned char* bytes = r.block + r.pos;
  const byte_classes c = classify_bytes(bytes);
  const int limit = available < max_piece_bytes ? static_cast<int>(available) : max_piece_bytes;
  const std::uint64_t line_feeds = c.line_feeds & ((std::uint64_t{1} << limit) - 1);
  const int size = line_feeds != 0 ? std::countr_zero(line_feeds) + 1 : limit;
  const std::uint64_t in_piece = (std::uint64_t{1} << size) - 1;
  r.pos += static_cast<std::size_t>(size);
  return {bytes, size, c.blanks & in_piece, c.stops & in_piece};
}

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_LINE_READER_H_
