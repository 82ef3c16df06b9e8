// Finding the bytes of a few values many bytes at a time: with SSE2 compares
// where the machine has them, and otherwise with plain 64-bit words, eight
// bytes to a step (the portable path, which any build can be made to take).
//
// The portable path alone is compiled when VANTLEPACK_PORTABLE is defined, so
// that it is built and tested on machines that have the vector one as well.
#ifndef VANTLEPACK_ENCODING_BYTE_CLASSES_H_
#define VANTLEPACK_ENCODING_BYTE_CLASSES_H_

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(VANTLEPACK_PORTABLE)
#define VANTLEPACK_SSE2 1
#include <emmintrin.h>
#endif

namespace vantlepack {

// The bytes that one classification step covers, and one word of each mask.
inline constexpr int class_chunk_bytes = 64;

// Bit i of each mask stands for byte i of a chunk.
struct chunk_classes {
  std::uint64_t line_feeds;  // 0x0A
  std::uint64_t blanks;      // 0x20
  std::uint64_t stops;       // CR, LF and NUL: the bytes that end a line's text
};

// The eight bytes at p as one word, the first byte lowest, whatever the
// machine's byte order.
inline std::uint64_t load_word(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Stores w at p as load_word reads it back.
inline void store_word(unsigned char* p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, sizeof w);
}

inline constexpr std::uint64_t low_bits_of_bytes = 0x0101010101010101ull;
inline constexpr std::uint64_t high_bits_of_bytes = 0x8080808080808080ull;

// 0x80 in each byte of w that equals c, 0 in every other. Exact: the low
// seven bits are added apart from the high one, so no carry crosses a byte.
inline std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  constexpr std::uint64_t low7 = ~high_bits_of_bytes;
  const std::uint64_t x = w ^ (low_bits_of_bytes * c);
  return ~(((x & low7) + low7) | x) & high_bits_of_bytes;
}

// The high bits of the eight bytes of m, byte i's as bit i. Each byte's bit
// lands on a bit of the top byte of its own, and no two products overlap, so
// nothing carries.
inline std::uint64_t gather_high_bits(std::uint64_t m) {
  return ((m >> 7) * 0x0102040810204080ull) >> 56;
}

// Classifies the class_chunk_bytes bytes at p, eight at a time.
inline chunk_classes classify_chunk_portable(const unsigned char* p) {
  chunk_classes c{0, 0, 0};
  for (int i = 0; i < class_chunk_bytes; i += 8) {
    const std::uint64_t w = load_word(p + i);
    const std::uint64_t lf = bytes_equal(w, '\n');
    c.line_feeds |= gather_high_bits(lf) << i;
    c.blanks |= gather_high_bits(bytes_equal(w, ' ')) << i;
    c.stops |= gather_high_bits(lf | bytes_equal(w, '\r') | bytes_equal(w, '\0')) << i;
  }
  return c;
}

#if defined(VANTLEPACK_SSE2)
inline constexpr int vector_bytes = 16;
static_assert(class_chunk_bytes % vector_bytes == 0, "a chunk is whole vectors");

// Classifies the class_chunk_bytes bytes at p, sixteen at a time.
inline chunk_classes classify_chunk(const unsigned char* p) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i zero = _mm_setzero_si128();
  const auto mask = [](__m128i m) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
  };
  chunk_classes c{0, 0, 0};
  for (int i = 0; i < class_chunk_bytes; i += vector_bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lf = _mm_cmpeq_epi8(v, line_feed);
    const __m128i stop =
        _mm_or_si128(lf, _mm_or_si128(_mm_cmpeq_epi8(v, carriage_return), _mm_cmpeq_epi8(v, zero)));
    c.line_feeds |= mask(lf) << i;
    c.blanks |= mask(_mm_cmpeq_epi8(v, blank)) << i;
    c.stops |= mask(stop) << i;
  }
  return c;
}
#else
inline chunk_classes classify_chunk(const unsigned char* p) { return classify_chunk_portable(p); }
#endif

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_BYTE_CLASSES_H_
