#include "encoding/line_reader.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantlepack {

namespace {

static_assert(max_piece_bytes < classified_bytes && classified_bytes <= piece_slack,
              "a piece and its look-ahead must fit the slack");

constexpr std::uint64_t low_bits(int n) { return (std::uint64_t{1} << n) - 1; }

// Moves the unread tail to the front of the block and fills the rest of it.
void refill(line_reader& r) {
  const std::size_t rest = r.end - r.pos;
  std::memmove(r.block, r.block + r.pos, rest);
  r.pos = 0;
  r.end = rest;
  const std::size_t want = read_block_bytes - rest;
  // fread comes back short only at the end of the input or on an error.
  const std::size_t got = std::fread(r.block + rest, 1, want, r.in);
  r.end += got;
  if (got < want) {
    r.at_end = true;
    r.failed = std::ferror(r.in) != 0;
  }
}

}  // namespace

byte_classes classify_bytes_portable(const unsigned char* p) {
  byte_classes c{0, 0, 0};
  for (int i = 0; i < classified_bytes; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == '\n') c.line_feeds |= bit;
    if (p[i] == ' ') c.blanks |= bit;
    if (p[i] == '\n' || p[i] == '\r' || p[i] == '\0') c.stops |= bit;
  }
  return c;
}

#if defined(__SSE2__)

byte_classes classify_bytes(const unsigned char* p) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i zero = _mm_setzero_si128();
  byte_classes c{0, 0, 0};
  for (int i = 0; i < classified_bytes; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lf = _mm_cmpeq_epi8(v, line_feed);
    const __m128i stop =
        _mm_or_si128(lf, _mm_or_si128(_mm_cmpeq_epi8(v, carriage_return), _mm_cmpeq_epi8(v, zero)));
    const auto mask = [](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
    };
    c.line_feeds |= mask(lf) << i;
    c.blanks |= mask(_mm_cmpeq_epi8(v, blank)) << i;
    c.stops |= mask(stop) << i;
  }
  return c;
}

#else

byte_classes classify_bytes(const unsigned char* p) { return classify_bytes_portable(p); }

#endif

piece next_piece(line_reader& r) {
  if (r.end - r.pos < max_piece_bytes && !r.at_end) refill(r);
  const std::size_t available = r.end - r.pos;
  if (available == 0) return {nullptr, 0, 0, 0};

  const unsigned char* bytes = r.block + r.pos;
  const byte_classes c = classify_bytes(bytes);
  const int limit = available < max_piece_bytes ? static_cast<int>(available) : max_piece_bytes;
  const std::uint64_t line_feeds = c.line_feeds & low_bits(limit);
  const int size = line_feeds != 0 ? std::countr_zero(line_feeds) + 1 : limit;
  r.pos += static_cast<std::size_t>(size);
  return {bytes, size, c.blanks & low_bits(size), c.stops & low_bits(size)};
}

}  // namespace vantlepack
