// Finding the bytes of a few values many bytes at a time: with AVX2 or SSE2
// compares where the machine has them, and otherwise with plain 64-bit words,
// eight bytes to a step (the portable path, which any build can take).
//
// The portable path alone is compiled when VANTLEPACK_PORTABLE is defined, so
// that it is built and tested on machines that have the vector ones as well.
// The AVX2 path is compiled apart, for that unit alone (a build for every
// x86-64 machine may not use it elsewhere), and chosen at run time.
#ifndef VANTLEPACK_ENCODING_BYTE_CLASSES_H_
#define VANTLEPACK_ENCODING_BYTE_CLASSES_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(VANTLEPACK_PORTABLE)
#define VANTLEPACK_SSE2 1
#include <emmintrin.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VANTLEPACK_AVX2 1
#endif
#endif

#include "encoding/vector_path.h"

namespace vantlepack {

// The bytes that one classification step covers, and one word of each mask.
// The classes are line feeds (0x0A), blanks (0x20) and stops: CR, LF and NUL,
// the bytes that end a line's text.
inline constexpr int class_chunk_bytes = 64;

// A blank between two literals of a row is coded as the run byte of one
// blank: the block is copied with every blank so turned, so that a row's
// text is copied to its record as it lies.
inline constexpr unsigned char single_blank_code = 0x81;
inline constexpr unsigned char blank_flip = ' ' ^ single_blank_code;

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

// The set bits of w. Without a count instruction in the build (x86-64's
// baseline has none), std::popcount is a call into libgcc's shared library,
// whose loading would cost every run of the programs more than all their
// counting: the bits are added in the word's own lanes instead.
inline int count_bits(std::uint64_t w) {
#if defined(__POPCNT__) || !defined(__x86_64__)
  return std::popcount(w);
#else
  w -= (w >> 1) & 0x5555555555555555ull;
  w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((w * low_bits_of_bytes) >> 56);
#endif
}

// The high bit of each byte of w set when the byte is not zero, its other
// bits of no meaning. Exact: the low seven bits are added apart from the
// high one, so no carry crosses a byte.
inline std::uint64_t nonzero_bytes(std::uint64_t w) {
  constexpr std::uint64_t low7 = ~high_bits_of_bytes;
  return ((w & low7) + low7) | w;
}

// 0x80 in each byte of w that equals c, 0 in every other.
inline std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  return ~nonzero_bytes(w ^ (low_bits_of_bytes * c)) & high_bits_of_bytes;
}

// The high bits of the eight bytes of m (its other bits clear), byte i's as
// bit i. Each high bit is carried to a bit of the top byte of its own by one
// term of the product, and no two terms meet, so nothing carries.
inline unsigned char gather_high_bits(std::uint64_t m) {
  return static_cast<unsigned char>((m * 0x0002040810204081ull) >> 56);
}

// What classifying a block tells of it as a whole, at almost no cost while
// each byte is looked at anyway.
struct block_summary {
  bool any_high;             // a byte has bit 7 set
  std::uint64_t line_feeds;  // how many bytes are line feeds
};

// Where classifying a block puts what it finds: a mask word of each class
// for each chunk, a bit for each byte, the first byte's lowest, and a copy
// of the bytes with each blank as single_blank_code.
struct block_classes {
  unsigned char* line_feeds;
  unsigned char* blanks;
  unsigned char* stops;
  unsigned char* coded;
};

// Classifies `chunks` chunks of class_chunk_bytes bytes from `bytes` into
// `out`: eight bytes at a time, the portable path.
inline block_summary classify_portable(const unsigned char* bytes, std::size_t chunks,
                                       const block_classes& out) {
  std::uint64_t high = 0;
  std::uint64_t lf_count = 0;
  for (std::size_t i = 0; i < chunks * class_chunk_bytes / 8; ++i) {
    const std::uint64_t w = load_word(bytes + i * 8);
    high |= w;
    const std::uint64_t not_lf = nonzero_bytes(w ^ (low_bits_of_bytes * '\n'));
    const std::uint64_t not_cr = nonzero_bytes(w ^ (low_bits_of_bytes * '\r'));
    const std::uint64_t not_blank = nonzero_bytes(w ^ (low_bits_of_bytes * ' '));
    const std::uint64_t lf = ~not_lf & high_bits_of_bytes;
    const std::uint64_t blank = ~not_blank & high_bits_of_bytes;
    // The sum of the eight bytes' ones lands in the top byte.
    lf_count += ((lf >> 7) * low_bits_of_bytes) >> 56;
    out.line_feeds[i] = gather_high_bits(lf);
    out.blanks[i] = gather_high_bits(blank);
    out.stops[i] = gather_high_bits(~(not_lf & not_cr & nonzero_bytes(w)) & high_bits_of_bytes);
    store_word(out.coded + i * 8, w ^ ((blank >> 7) * blank_flip));
  }
  return {(high & high_bits_of_bytes) != 0, lf_count};
}

#if defined(VANTLEPACK_SSE2)
inline constexpr int vector_bytes = 16;
static_assert(class_chunk_bytes % vector_bytes == 0, "a chunk is whole vectors");

// As classify_portable, sixteen bytes at a time.
inline block_summary classify_sse2(const unsigned char* bytes, std::size_t chunks,
                                   const block_classes& out) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i flips = _mm_set1_epi8(static_cast<char>(blank_flip));
  const __m128i zero = _mm_setzero_si128();
  const auto mask = [](__m128i m) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
  };
  __m128i high = _mm_setzero_si128();
  // A count of line feeds in each byte lane, at most 4 a chunk, added to the
  // total after each group of chunks, before a lane could pass 255.
  __m128i total = _mm_setzero_si128();
  constexpr std::size_t group_chunks = 63;
  static_assert(group_chunks * (class_chunk_bytes / vector_bytes) <= 255, "no lane overflows");
  for (std::size_t group = 0; group < chunks; group += group_chunks) {
    __m128i lanes = _mm_setzero_si128();
    const std::size_t group_end = std::min(chunks, group + group_chunks);
    for (std::size_t chunk = group; chunk < group_end; ++chunk) {
      const unsigned char* p = bytes + chunk * class_chunk_bytes;
      std::uint64_t lfs = 0;
      std::uint64_t blanks_here = 0;
      std::uint64_t stops_here = 0;
      for (int i = 0; i < class_chunk_bytes; i += vector_bytes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        high = _mm_or_si128(high, v);
        const __m128i lf = _mm_cmpeq_epi8(v, line_feed);
        const __m128i stop = _mm_or_si128(
            lf, _mm_or_si128(_mm_cmpeq_epi8(v, carriage_return), _mm_cmpeq_epi8(v, zero)));
        const __m128i is_blank = _mm_cmpeq_epi8(v, blank);
        lanes = _mm_sub_epi8(lanes, lf);  // lf is -1 in each lane that holds one
        lfs |= mask(lf) << i;
        blanks_here |= mask(is_blank) << i;
        stops_here |= mask(stop) << i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.coded + chunk * class_chunk_bytes + i),
                         _mm_xor_si128(v, _mm_and_si128(is_blank, flips)));
      }
      store_word(out.line_feeds + chunk * 8, lfs);
      store_word(out.blanks + chunk * 8, blanks_here);
      store_word(out.stops + chunk * 8, stops_here);
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(lanes, zero));
  }
  const auto sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
                   static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
  return {_mm_movemask_epi8(high) != 0, sum};
}
#endif

#if defined(VANTLEPACK_AVX2)
// As classify_portable, thirty-two bytes at a time. Call it only where the
// processor has AVX2 (current_vector_path() says so).
block_summary classify_avx2(const unsigned char* bytes, std::size_t chunks,
                            const block_classes& out);
#endif

// Classifies with the path in use: the widest the machine has, unless a
// test has chosen another.
inline block_summary classify(const unsigned char* bytes, std::size_t chunks,
                              const block_classes& out) {
  [[maybe_unused]] const vector_path path = current_vector_path();
#if defined(VANTLEPACK_AVX2)
  if (path == vector_path::avx2) return classify_avx2(bytes, chunks, out);
#endif
#if defined(VANTLEPACK_SSE2)
  if (path == vector_path::sse2) return classify_sse2(bytes, chunks, out);
#endif
  return classify_portable(bytes, chunks, out);
}

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_BYTE_CLASSES_H_
