// The AVX2 forms of the kernels of byte_classes.h, compiled for AVX2 in this
// unit alone: the rest of a build for every x86-64 machine takes SSE2 at
// most, and these forms are called only where the processor has AVX2.
#include "encoding/byte_classes.h"

#if defined(VANTLEPACK_AVX2)
#include <immintrin.h>

namespace vantlepack {

__attribute__((target("avx2"))) block_summary classify_block_avx2(const unsigned char* bytes,
                                                                  std::size_t chunks,
                                                                  const block_classes& out) {
  constexpr int half = class_chunk_bytes / 2;
  static_assert(half == sizeof(__m256i), "a chunk is two vectors");
  const __m256i line_feed = _mm256_set1_epi8('\n');
  const __m256i carriage_return = _mm256_set1_epi8('\r');
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i flips = _mm256_set1_epi8(static_cast<char>(blank_flip));
  const __m256i zero = _mm256_setzero_si256();
  const auto mask = [](__m256i m) __attribute__((target("avx2"))) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(m)));
  };
  __m256i high = zero;
  // As in the SSE2 form: a count of line feeds in each byte lane, at most 2
  // a chunk, added to the total before a lane could pass 255.
  __m256i total = zero;
  constexpr std::size_t group_chunks = 127;
  static_assert(group_chunks * 2 <= 255, "no lane overflows");
  for (std::size_t group = 0; group < chunks; group += group_chunks) {
    __m256i lanes = zero;
    const std::size_t group_end = std::min(chunks, group + group_chunks);
    for (std::size_t chunk = group; chunk < group_end; ++chunk) {
      const unsigned char* p = bytes + chunk * class_chunk_bytes;
      unsigned char* coded = out.coded + chunk * class_chunk_bytes;
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
      high = _mm256_or_si256(high, _mm256_or_si256(v0, v1));
      const __m256i lf0 = _mm256_cmpeq_epi8(v0, line_feed);
      const __m256i lf1 = _mm256_cmpeq_epi8(v1, line_feed);
      const __m256i stop0 = _mm256_or_si256(
          lf0,
          _mm256_or_si256(_mm256_cmpeq_epi8(v0, carriage_return), _mm256_cmpeq_epi8(v0, zero)));
      const __m256i stop1 = _mm256_or_si256(
          lf1,
          _mm256_or_si256(_mm256_cmpeq_epi8(v1, carriage_return), _mm256_cmpeq_epi8(v1, zero)));
      const __m256i blank0 = _mm256_cmpeq_epi8(v0, blank);
      const __m256i blank1 = _mm256_cmpeq_epi8(v1, blank);
      lanes = _mm256_sub_epi8(_mm256_sub_epi8(lanes, lf0), lf1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(coded),
                          _mm256_xor_si256(v0, _mm256_and_si256(blank0, flips)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(coded + half),
                          _mm256_xor_si256(v1, _mm256_and_si256(blank1, flips)));
      store_word(out.line_feeds + chunk * 8, mask(lf0) | mask(lf1) << half);
      store_word(out.blanks + chunk * 8, mask(blank0) | mask(blank1) << half);
      store_word(out.stops + chunk * 8, mask(stop0) | mask(stop1) << half);
    }
    total = _mm256_add_epi64(total, _mm256_sad_epu8(lanes, zero));
  }
  const __m128i sum2 =
      _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  const auto sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum2)) +
                   static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum2, sum2)));
  return {_mm256_movemask_epi8(high) != 0, sum};
}

}  // namespace vantlepack
#endif
