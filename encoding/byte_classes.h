// The vector kernels: every step that looks at many bytes at once, each with
// its forms side by side. A kernel is a function template over the vector
// path (see vector_path.h): k<vector_path::portable> takes plain 64-bit
// words, eight bytes to a step, which any build and machine has;
// k<vector_path::sse2> takes SSE2 compares, sixteen bytes to a step; a
// kernel with an AVX2 form takes it in k<vector_path::avx2>, and any other
// takes its SSE2 form there. Every form of a kernel gives the very same bytes,
// which byte_classes_test.cc holds them to.
//
// A caller names no form: classify, whose AVX2 form pays, takes the form of
// the path in use through on_vector_path; every other kernel takes, at
// compile time, the form of fixed_vector_path, which its callers inline.
#ifndef VANTLEPACK_ENCODING_BYTE_CLASSES_H_
#define VANTLEPACK_ENCODING_BYTE_CLASSES_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/format.h"
#include "encoding/vector_path.h"

#if defined(VANTLEPACK_SSE2)
#include <emmintrin.h>
#endif

namespace vantlepack {

// Whether a kernel's form for `path` is its SSE2 form: an AVX2 machine has
// SSE2, and a kernel without an AVX2 form takes that one there.
constexpr bool takes_sse2(vector_path path) {
  return compiled_vector_path(vector_path::sse2) &&
         (path == vector_path::sse2 || path == vector_path::avx2);
}

// ---------------------------------------------------------------------------
// Words of eight bytes, the portable forms' unit.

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

#if defined(VANTLEPACK_SSE2)
inline constexpr int vector_bytes = 16;

inline __m128i load_vector(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store_vector(unsigned char* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
// Bit i set when the high bit of byte i of v is.
inline std::uint64_t vector_mask(__m128i v) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
}
#endif

// ---------------------------------------------------------------------------
// Classifying a read block.

// The bytes that one classification step covers, and one word of each mask.
// The classes are line feeds (0x0A), blanks (0x20) and stops: CR, LF and NUL,
// the bytes that end a line's text.
inline constexpr int class_chunk_bytes = 64;

// The stops as a rule of one byte, for a step that looks at a byte alone.
constexpr bool ends_text(unsigned char b) { return b == '\n' || b == '\r' || b == '\0'; }

// The block is copied with every blank as single_blank_code, so that a
// row's text is copied to its record as it lies: a blank's bits flipped.
inline constexpr unsigned char blank_flip = ' ' ^ single_blank_code;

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

#if defined(VANTLEPACK_AVX2)
// The AVX2 form of classify_block, in byte_classes_avx2.cc. Call it only
// where the processor has AVX2.
block_summary classify_block_avx2(const unsigned char* bytes, std::size_t chunks,
                                  const block_classes& out);
#endif

// Classifies `chunks` chunks of class_chunk_bytes bytes from `bytes` into
// `out`.
template <vector_path path>
inline block_summary classify_block(const unsigned char* bytes, std::size_t chunks,
                                    const block_classes& out) {
#if defined(VANTLEPACK_AVX2)
  if constexpr (path == vector_path::avx2) return classify_block_avx2(bytes, chunks, out);
#endif
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    static_assert(class_chunk_bytes % vector_bytes == 0, "a chunk is whole vectors");
    const __m128i line_feed = splat('\n');
    const __m128i carriage_return = splat('\r');
    const __m128i blank = splat(' ');
    const __m128i flips = splat(blank_flip);
    const __m128i zero = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    // A count of line feeds in each byte lane, at most 4 a chunk, added to
    // the total after each group of chunks, before a lane could pass 255.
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
          const __m128i v = load_vector(p + i);
          high = _mm_or_si128(high, v);
          const __m128i lf = _mm_cmpeq_epi8(v, line_feed);
          const __m128i stop = _mm_or_si128(
              lf, _mm_or_si128(_mm_cmpeq_epi8(v, carriage_return), _mm_cmpeq_epi8(v, zero)));
          const __m128i is_blank = _mm_cmpeq_epi8(v, blank);
          lanes = _mm_sub_epi8(lanes, lf);  // lf is -1 in each lane that holds one
          lfs |= vector_mask(lf) << i;
          blanks_here |= vector_mask(is_blank) << i;
          stops_here |= vector_mask(stop) << i;
          store_vector(out.coded + chunk * class_chunk_bytes + i,
                       _mm_xor_si128(v, _mm_and_si128(is_blank, flips)));
        }
        store_word(out.line_feeds + chunk * 8, lfs);
        store_word(out.blanks + chunk * 8, blanks_here);
        store_word(out.stops + chunk * 8, stops_here);
      }
      total = _mm_add_epi64(total, _mm_sad_epu8(lanes, zero));
    }
    const auto sum =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    return {_mm_movemask_epi8(high) != 0, sum};
  }
#endif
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

// Classifies with the path in use: the widest the machine has, unless a
// test has chosen another.
inline block_summary classify(const unsigned char* bytes, std::size_t chunks,
                              const block_classes& out) {
  return on_vector_path(
      [&](auto path) { return classify_block<decltype(path)::value>(bytes, chunks, out); });
}

// ---------------------------------------------------------------------------
// Coding blanks, and any one byte value as another.

// Copies the n bytes at `in` to `out`, each byte `from` as `to`: blanks as
// single_blank_code for a record, or back. Requires: n a multiple of 16.
template <vector_path path>
inline void replace_byte(const unsigned char* in, unsigned char* out, int n, unsigned char from,
                         unsigned char to) {
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    const __m128i match = splat(from);
    const __m128i flip = splat(from ^ to);
    for (int i = 0; i < n; i += vector_bytes) {
      const __m128i v = load_vector(in + i);
      store_vector(out + i, _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, match), flip)));
    }
    return;
  }
#endif
  for (int i = 0; i < n; i += 8) {
    const std::uint64_t w = load_word(in + i);
    store_word(out + i, w ^ ((bytes_equal(w, from) >> 7) * (from ^ to)));
  }
}

template <vector_path path = fixed_vector_path>
inline void code_blanks(const unsigned char* in, unsigned char* out, int n) {
  replace_byte<path>(in, out, n, ' ', single_blank_code);
}

// Copies the n bytes at `a` to `out`, each or'd with the one at `b`: a name
// with the mark of its last byte. Requires: n a multiple of 16.
template <vector_path path = fixed_vector_path>
inline void or_bytes(const unsigned char* a, const unsigned char* b, unsigned char* out, int n) {
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    for (int i = 0; i < n; i += vector_bytes) {
      store_vector(out + i, _mm_or_si128(load_vector(a + i), load_vector(b + i)));
    }
    return;
  }
#endif
  for (int i = 0; i < n; i += 8) store_word(out + i, load_word(a + i) | load_word(b + i));
}

// Bit i set when cell i of the n at `cells` is a blank. Reads those n bytes
// and no more, so that a page's last row may be given. Requires: 32 <= n <=
// 48.
template <vector_path path = fixed_vector_path>
inline std::uint64_t blank_bits(const unsigned char* cells, int n) {
  std::uint64_t m = 0;
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    // Three loads, the last overlapping the second, cover the cells.
    const __m128i blanks = splat(blank);
    for (const int at : {0, vector_bytes, n - vector_bytes}) {
      m |= vector_mask(_mm_cmpeq_epi8(load_vector(cells + at), blanks)) << at;
    }
    return m;
  }
#endif
  // Eight cells a word, the last overlapping the one before it.
  for (int at = 0; at < n; at += 8) {
    const int from = at + 8 <= n ? at : n - 8;
    m |= std::uint64_t{gather_high_bits(bytes_equal(load_word(cells + from), blank))} << from;
  }
  return m;
}

// What code_page_cells finds of a page's cells as a whole.
struct cell_summary {
  bool high;  // a cell holds a byte above 0x80, the value of a run or end byte
  bool low;   // a cell holds a byte up to the `low` that code_page_cells was given
};

// Copies a page's page_cells cells to `coded`, each blank as
// single_blank_code, and sets a bit of `blanks` for each blank cell, cell c's
// as bit c % 64 of word c / 64, and the bits past the last cell; tells
// whether a cell is above 0x80 and whether one is at most `low`. Without
// `coding`, for a writer that copies the cells as they lie, nothing is
// copied, and `coded` may be null.
template <vector_path path = fixed_vector_path, bool coding = true>
inline cell_summary code_page_cells(const unsigned char* cells, unsigned char* coded,
                                    std::uint64_t* blanks, unsigned char low) {
  constexpr std::uint64_t all = ~std::uint64_t{0};
  constexpr int whole_words = page_cells / 64;  // 14, then 40 cells
  static_assert(page_cells % 64 > 32 && page_cells % 64 <= 48,
                "the last word is 2 and a part vectors");
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    __m128i top = _mm_setzero_si128();
    __m128i bottom = splat(0xFF);
    // Codes the 16 cells at `at`; returns their blank bits, and keeps in
    // `top` the highest of their bytes and in `bottom` the least.
    const auto code_vector = [&](int at) {
      const __m128i v = load_vector(cells + at);
      const __m128i is_blank = _mm_cmpeq_epi8(v, splat(blank));
      top = _mm_max_epu8(top, v);
      bottom = _mm_min_epu8(bottom, v);
      if constexpr (coding) {
        store_vector(coded + at, _mm_xor_si128(v, _mm_and_si128(is_blank, splat(blank_flip))));
      }
      return vector_mask(is_blank);
    };
    for (int w = 0; w < whole_words; ++w) {
      const int at = w * 64;
      blanks[w] = code_vector(at) | code_vector(at + 16) << 16 | code_vector(at + 32) << 32 |
                  code_vector(at + 48) << 48;
    }
    // The last vector overlaps the one before it, so as not to read past the
    // page: its bits for the cells taken already are dropped.
    constexpr int at = whole_words * 64;
    constexpr int last_at = page_cells - vector_bytes;
    constexpr int overlap = at + 32 - last_at;
    blanks[whole_words] = code_vector(at) | code_vector(at + 16) << 16 |
                          (code_vector(last_at) >> overlap) << 32 | all << (page_cells % 64);
    // The highest byte is above 0x80 when it and 0x80 differ in their maximum.
    const __m128i plain_high = splat(0x80);
    const bool high =
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(top, plain_high), plain_high)) != 0xFFFF;
    // ... and the least is at most `low` when it and `low` agree in their minimum.
    const __m128i below = splat(low);
    return {high, _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bottom, below), bottom)) != 0};
  }
#endif
  std::uint64_t marked = 0;  // bit 7 of any byte
  std::uint64_t lows = 0;
  static_assert(page_cells % 8 == 0, "the cells are whole words");
  const auto code_word = [&](int at) {
    const std::uint64_t v = load_word(cells + at);
    const std::uint64_t is_blank = bytes_equal(v, blank);
    marked |= v;
    // Not zero exactly when a byte is below low + 1: the bytes above it may
    // be marked too, by a borrow, but only after one that is.
    lows |= (v - low_bits_of_bytes * (low + 1)) & ~v & high_bits_of_bytes;
    if constexpr (coding) store_word(coded + at, v ^ ((is_blank >> 7) * blank_flip));
    return static_cast<std::uint64_t>(gather_high_bits(is_blank));
  };
  for (int w = 0; w < whole_words; ++w) {
    std::uint64_t word = 0;
    for (int k = 0; k < 64; k += 8) word |= code_word(w * 64 + k) << k;
    blanks[w] = word;
  }
  std::uint64_t word = all << (page_cells % 64);
  for (int k = 0; k < page_cells % 64; k += 8) word |= code_word(whole_words * 64 + k) << k;
  blanks[whole_words] = word;
  // Bytes with bit 7 set are few: only a page that has one is looked at for
  // one above 0x80.
  bool high = false;
  if ((marked & high_bits_of_bytes) != 0) {
    for (int cell = 0; cell < page_cells; ++cell) high = high || cells[cell] > 0x80;
  }
  return {high, lows != 0};
}

// ---------------------------------------------------------------------------
// The high-bit mask.

// Bit i set, for i below n, when byte i of `p` has bit 7 set, or with
// `with_also` when it is `also`: the bytes that a reader takes for a name's
// end, or those that a check looks at one by one. The bits from n on are of
// no meaning (a caller that needs them clear clears them), so that a whole
// number of steps costs no mask. Requires: n <= 64, and the bytes up to n
// rounded up to 16 (and 16 when n is 0) readable.
template <vector_path path, bool with_also>
inline std::uint64_t marked_bytes_of(const unsigned char* p, int n, unsigned char also) {
  std::uint64_t m = 0;
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    const __m128i extra = splat(also);
    // As many steps as the bytes take, and at least one: a short record
    // takes one, with no test before it.
    for (int i = 0;; i += vector_bytes) {
      __m128i v = load_vector(p + i);
      // A byte equal to `also` compares as 0xFF, whose bit 7 the mask takes.
      if constexpr (with_also) v = _mm_or_si128(v, _mm_cmpeq_epi8(v, extra));
      m |= vector_mask(v) << i;
      if (n <= i + vector_bytes) break;
    }
    return m;
  }
#endif
  for (int i = 0;; i += 8) {
    std::uint64_t w = load_word(p + i);
    if constexpr (with_also) w |= bytes_equal(w, also);
    m |= std::uint64_t{gather_high_bits(w & high_bits_of_bytes)} << i;
    if (n <= i + 8) break;
  }
  return m;
}

// The bytes with bit 7 set, as marked_bytes_of.
template <vector_path path = fixed_vector_path>
inline std::uint64_t marked_bytes(const unsigned char* p, int n) {
  return marked_bytes_of<path, false>(p, n, 0);
}

// The bytes with bit 7 set and those equal to `also`, as marked_bytes_of.
template <vector_path path = fixed_vector_path>
inline std::uint64_t marked_bytes(const unsigned char* p, int n, unsigned char also) {
  return marked_bytes_of<path, true>(p, n, also);
}

// The offset of the first byte with bit 7 set among the n at `p`, or n when
// none has it. Reads only those n bytes, eight at a time.
inline int first_marked_byte(const unsigned char* p, int n) {
  int at = 0;
  for (; at + 8 <= n; at += 8) {
    const std::uint64_t marked = load_word(p + at) & high_bits_of_bytes;
    if (marked != 0) return at + std::countr_zero(marked) / 8;
  }
  for (; at < n; ++at) {
    if ((p[at] & name_mark) != 0) return at;
  }
  return n;
}

// ---------------------------------------------------------------------------
// The printable rule, and the mark of the cells that break it.

// True for the bytes that a cell, a name or a path shows as themselves:
// printable ASCII, 0x20 to 0x7E.
constexpr bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The rule on eight cells a word: bit 7 of each byte of the result is set
// when that byte of `w` is printable, and no other bit is. A byte below 0x80
// is printable when adding 0x60 carries into its bit 7 and adding 0x01 does
// not; the low seven bits are added alone, so no carry crosses a byte.
constexpr std::uint64_t printable_bits(std::uint64_t w) {
  const std::uint64_t y = w & ~high_bits_of_bytes;
  return (y + low_bits_of_bytes * 0x60) & ~(y + low_bits_of_bytes) & ~w & high_bits_of_bytes;
}

#if defined(VANTLEPACK_SSE2)
// The rule on a span of cells told by its least and greatest byte in each
// lane: true when every cell of the span is printable.
inline bool printable_between(__m128i least, __m128i most) {
  const __m128i shown = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(least, splat(0x20)), least),
                                      _mm_cmpeq_epi8(_mm_min_epu8(most, splat(0x7E)), most));
  return _mm_movemask_epi8(shown) == 0xFFFF;
}
#endif

// Copies the n cells at `cells` to `out`, each that is not printable as
// `mark`; returns true when there was one. Reads and writes only the n bytes.
// Requires: 32 <= n <= 48.
template <vector_path path = fixed_vector_path>
inline bool mark_unprintable(const unsigned char* cells, char* out, int n, char mark) {
  auto* const to = reinterpret_cast<unsigned char*>(out);
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    // Three loads, the last overlapping the second, cover the cells without
    // reading past them, as the last row of a page must not.
    // 0x20..0x7E, moved by 0x60, are 0x80..0xDE: as signed bytes, those
    // below -33, and no other byte is.
    const __m128i shift = splat(0x60);
    const __m128i limit = splat(static_cast<unsigned char>(-33));
    const __m128i marks = splat(static_cast<unsigned char>(mark));
    unsigned unprintable = 0;
    for (const int at : {0, vector_bytes, n - vector_bytes}) {
      const __m128i v = load_vector(cells + at);
      const __m128i shown = _mm_cmplt_epi8(_mm_add_epi8(v, shift), limit);
      store_vector(to + at, _mm_or_si128(_mm_and_si128(shown, v), _mm_andnot_si128(shown, marks)));
      unprintable |= static_cast<unsigned>(_mm_movemask_epi8(shown)) ^ 0xFFFFu;
    }
    return unprintable != 0;
  }
#endif
  const std::uint64_t marks = low_bits_of_bytes * static_cast<unsigned char>(mark);
  std::uint64_t unprintable = 0;
  for (int at = 0; at < n; at += 8) {
    // The last word overlaps the one before it, so as not to read past the cells.
    const int from = at + 8 <= n ? at : n - 8;
    const std::uint64_t w = load_word(cells + from);
    const std::uint64_t shown = printable_bits(w);
    const std::uint64_t keep = (shown >> 7) * 0xFF;
    store_word(to + from, (w & keep) | (marks & ~keep));
    unprintable |= ~shown & high_bits_of_bytes;
  }
  return unprintable != 0;
}

// True when each of the n cells at `cells` is printable: a whole page is
// looked at once, since most pages need no mark at all. Reads only the n
// bytes. Requires: n >= 16.
template <vector_path path = fixed_vector_path>
inline bool all_printable(const unsigned char* cells, int n) {
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    // The least and the greatest byte, two vectors a step in four chains;
    // the last load overlaps the one before it.
    __m128i least[2] = {splat(0xFF), splat(0xFF)};
    __m128i most[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    int at = 0;
    for (; at + 2 * vector_bytes <= n; at += 2 * vector_bytes) {
      for (int k = 0; k < 2; ++k) {
        const int from = at + k * vector_bytes;
        const __m128i v = load_vector(cells + from);
        least[k] = _mm_min_epu8(least[k], v);
        most[k] = _mm_max_epu8(most[k], v);
      }
    }
    for (; at < n; at += vector_bytes) {
      const __m128i v = load_vector(cells + (at + vector_bytes <= n ? at : n - vector_bytes));
      least[0] = _mm_min_epu8(least[0], v);
      most[0] = _mm_max_epu8(most[0], v);
    }
    return printable_between(_mm_min_epu8(least[0], least[1]), _mm_max_epu8(most[0], most[1]));
  }
#endif
  std::uint64_t shown = high_bits_of_bytes;
  for (int at = 0;; at += 8) {
    const int from = at + 8 <= n ? at : n - 8;
    shown &= printable_bits(load_word(cells + from));
    if (from + 8 >= n) break;
  }
  return (shown & high_bits_of_bytes) == high_bits_of_bytes;
}

// Copies `rows` rows of `columns` cells each, laid one after another at
// `cells`, as they are to rows `stride` bytes apart at `out`; returns true
// when every cell is printable, as all_printable tells, in the same pass.
// Reads and writes only the cells. Requires: 32 <= columns <= 48.
template <vector_path path = fixed_vector_path>
inline bool copy_printable_rows(const unsigned char* cells, int rows, int columns, char* out,
                                int stride) {
  auto* to = reinterpret_cast<unsigned char*>(out);
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    // Three loads a row, the last overlapping the second, as in
    // mark_unprintable; the least and greatest byte as in all_printable.
    __m128i least = splat(0xFF);
    __m128i most = _mm_setzero_si128();
    for (int row = 0; row < rows; ++row) {
      for (const int at : {0, vector_bytes, columns - vector_bytes}) {
        const __m128i v = load_vector(cells + at);
        store_vector(to + at, v);
        least = _mm_min_epu8(least, v);
        most = _mm_max_epu8(most, v);
      }
      cells += columns;
      to += stride;
    }
    return printable_between(least, most);
  }
#endif
  std::uint64_t shown = high_bits_of_bytes;
  for (int row = 0; row < rows; ++row) {
    for (int at = 0; at < columns; at += 8) {
      const int from = at + 8 <= columns ? at : columns - 8;
      const std::uint64_t w = load_word(cells + from);
      store_word(to + from, w);
      shown &= printable_bits(w);
    }
    cells += columns;
    to += stride;
  }
  return (shown & high_bits_of_bytes) == high_bits_of_bytes;
}

// ---------------------------------------------------------------------------
// The wide steps of the record decoder.

// The bytes that take_stretch looks at, and that put_literals stores at once.
inline constexpr int stretch_bytes = 16;
inline constexpr int literal_chunk_bytes = 2 * stretch_bytes;

// Whether a body byte stops a stretch of literals and single blanks: a run
// byte above first_run_byte, or the end byte; 0x80 is a literal.
constexpr bool stops_stretch(unsigned char b) { return b > first_run_byte; }

// Stores the stretch_bytes bytes at `bytes` as cells at `cells`, up to the
// first that stops a stretch, each first_run_byte as a blank, and returns how
// many they are, `taken` (stretch_bytes when none stops it); when one stops
// it, the stretch_bytes cells from `taken` on are made blank. Writes within
// 2 * stretch_bytes - 1 cells.
template <vector_path path = fixed_vector_path>
inline int take_stretch(const unsigned char* bytes, unsigned char* cells) {
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    const __m128i v = load_vector(bytes);
    const __m128i single = _mm_cmpeq_epi8(v, splat(first_run_byte));
    // Signed, 0x82 to 0xFF are the bytes above 0x81 that have bit 7 set.
    const auto above_single =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, splat(first_run_byte))));
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(v)) & above_single;
    store_vector(cells, _mm_xor_si128(v, _mm_and_si128(single, splat(first_run_byte ^ ' '))));
    if (stops == 0) return stretch_bytes;
    const int taken = std::countr_zero(stops);
    store_vector(cells + taken, splat(' '));
    return taken;
  }
#endif
  constexpr std::uint64_t blanks = low_bits_of_bytes * ' ';
  for (int at = 0; at < stretch_bytes; at += 8) {
    const std::uint64_t w = load_word(bytes + at);
    const std::uint64_t single = bytes_equal(w, first_run_byte);
    const std::uint64_t stops = w & high_bits_of_bytes & ~single & ~bytes_equal(w, name_mark);
    store_word(cells + at, w ^ ((single >> 7) * (first_run_byte ^ ' ')));
    if (stops != 0) {
      const int taken = at + std::countr_zero(stops) / 8;
      std::memcpy(cells + taken, &blanks, sizeof blanks);
      std::memcpy(cells + taken + 8, &blanks, sizeof blanks);
      return taken;
    }
  }
  return stretch_bytes;
}

// Marks in `stops` (bit k of word k / 64 for byte k) the bytes of the n at
// `bytes`, up to the end of the word of the n-th, that stop a stretch.
// Reads whole words of 64 bytes, up to 63 past the n.
template <vector_path path = fixed_vector_path>
inline void find_stops(const unsigned char* bytes, int n, std::uint64_t* stops) {
  for (int w = 0; w * 64 < n; ++w) {
    const unsigned char* at = bytes + static_cast<std::ptrdiff_t>(w) * 64;
    std::uint64_t word = 0;
#if defined(VANTLEPACK_SSE2)
    if constexpr (takes_sse2(path)) {
      const __m128i above_single = splat(first_run_byte + 1);
      for (int k = 0; k < 64; k += vector_bytes) {
        const __m128i v = load_vector(at + k);
        word |= vector_mask(_mm_cmpeq_epi8(_mm_max_epu8(v, above_single), v)) << k;
      }
      stops[w] = word;
      continue;
    }
#endif
    for (int k = 0; k < 64; k += 8) {
      const std::uint64_t v = load_word(at + k);
      // Of the bytes with bit 7 set, those whose low seven bits are 2 or
      // more, added to 0x7E, carry into bit 7; no carry crosses a byte.
      const std::uint64_t stop =
          v & ((v & ~high_bits_of_bytes) + low_bits_of_bytes * 0x7E) & high_bits_of_bytes;
      word |= static_cast<std::uint64_t>(gather_high_bits(stop)) << k;
    }
    stops[w] = word;
  }
}

// Stores the n bytes at `bytes` as cells at `cells`, each first_run_byte as
// a blank, whole chunks of literal_chunk_bytes at a time, and then a chunk of
// blanks: the cells past the n that the chunks wrote are blank again.
// Reads and writes up to 2 * literal_chunk_bytes - 1 bytes past the n.
// GCC's bounds of the stores lose that the chunks end within
// literal_chunk_bytes of the n, and warn of stores past a page's slack that
// are never made.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
template <vector_path path = fixed_vector_path>
inline void put_literals(const unsigned char* bytes, int n, unsigned char* cells) {
  // Most stretches between runs are shorter than a chunk, and are stored
  // with no loop to mispredict.
  for (int k = 0;;) {
    replace_byte<path>(bytes + k, cells + k, literal_chunk_bytes, first_run_byte, ' ');
    k += literal_chunk_bytes;
    if (k >= n) break;
  }
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    for (int at = 0; at < literal_chunk_bytes; at += vector_bytes) {
      store_vector(cells + n + at, splat(' '));
    }
    return;
  }
#endif
  constexpr std::uint64_t blanks = low_bits_of_bytes * ' ';
  for (int at = 0; at < literal_chunk_bytes; at += 8) {
    std::memcpy(cells + n + at, &blanks, sizeof blanks);
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Makes the n cells at `cells` blank, with plain stores: the string
// instruction that a compiler makes of a memset the size of a page costs as
// much again to start. The empty statement in the loop keeps it from being
// made one. Requires: n >= 16, a multiple of 8.
template <vector_path path = fixed_vector_path>
inline void blank_cells(unsigned char* cells, int n) {
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    // Four stores a step, so that the loop costs less than its stores.
    const __m128i blanks = splat(' ');
    int at = 0;
    // Clang would unroll it whole, at every call: the WebAssembly module
    // counts its bytes.
#if defined(__clang__)
#pragma clang loop unroll(disable)
#endif
    for (; at + 4 * vector_bytes <= n; at += 4 * vector_bytes) {
      for (int k = 0; k < 4 * vector_bytes; k += vector_bytes) store_vector(cells + at + k, blanks);
      asm("" : : "r"(cells) : "memory");
    }
    for (; at + vector_bytes < n; at += vector_bytes) store_vector(cells + at, blanks);
    store_vector(cells + n - vector_bytes, blanks);
    return;
  }
#endif
  constexpr std::uint64_t blanks = low_bits_of_bytes * ' ';
  for (int at = 0; at < n; at += 8) {
    std::memcpy(cells + at, &blanks, sizeof blanks);
    asm("" : : "r"(cells) : "memory");
  }
}

// ---------------------------------------------------------------------------
// Whether a record's body may keep a page from being written as a source.

// True for a body byte that a source's text may not give as it lies: NUL,
// LF and CR end a row's text, a blank is coded as a run, and a backtick may
// begin a row, which makes it a separator. The other bytes up to CR are
// taken too, which costs a test for each, as text seldom holds them.
constexpr bool flags_body(unsigned char b) {
  return b <= '\r' || b == blank || b == separator_mark;
}

// True for a body byte with bit 7 set but the longest run byte: every run
// byte after which the converter never writes another, and 0x80, seldom met.
constexpr bool may_split_runs(unsigned char b) { return b >= 0x80 && b != last_run_byte; }

// True when the n bytes at `body` hold a byte that flags_body flags, or a
// byte that may_split_runs holds followed by a byte with bit 7 set. Reads
// only the n bytes.
template <vector_path path = fixed_vector_path>
inline bool body_flagged(const unsigned char* body, int n) {
  int at = 0;
#if defined(VANTLEPACK_SSE2)
  if constexpr (takes_sse2(path)) {
    // A blank or a backtick with bit 6 set is a backtick; the low bytes are
    // those that the minimum with CR leaves as they are.
    const __m128i bit_6 = splat(0x40);
    const __m128i last_low = splat('\r');
    const __m128i longest = splat(last_run_byte);
    __m128i flagged = _mm_setzero_si128();
    const auto flag = [&](int from) {
      const __m128i v = load_vector(body + from);
      const __m128i next = load_vector(body + from + 1);
      const __m128i stops =
          _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, bit_6), splat(separator_mark)),
                       _mm_cmpeq_epi8(_mm_min_epu8(v, last_low), v));
      // Bit 7 of both bytes, but for the longest run byte first.
      const __m128i pair = _mm_andnot_si128(_mm_cmpeq_epi8(v, longest), _mm_and_si128(v, next));
      flagged = _mm_or_si128(flagged, _mm_or_si128(stops, pair));
    };
    for (; at + vector_bytes + 1 <= n; at += vector_bytes) flag(at);
    // One more step, overlapping the last, up to the byte before the body's
    // last: only that one is left to the loop below.
    if (at > 0 && at < n - 1) {
      flag(n - 1 - vector_bytes);
      at = n - 1;
    }
    if (_mm_movemask_epi8(flagged) != 0) return true;
  }
#endif
  if constexpr (!takes_sse2(path)) {
    std::uint64_t flagged = 0;
    const auto flag = [&](int from) {
      const std::uint64_t v = load_word(body + from);
      const std::uint64_t next = load_word(body + from + 1);
      // Each test exact in its byte: no carry crosses one. A byte up to CR
      // is one that adding 0x72 to its low seven bits leaves below 0x80.
      const std::uint64_t low = ~(((v & ~high_bits_of_bytes) + low_bits_of_bytes * 0x72) | v);
      const std::uint64_t stops = bytes_equal(v | low_bits_of_bytes * 0x40, separator_mark) | low;
      const std::uint64_t pair = v & next & ~bytes_equal(v, last_run_byte);
      flagged |= stops | pair;
    };
    for (; at + 8 + 1 <= n; at += 8) flag(at);
    if (at > 0 && at < n - 1) {
      flag(n - 1 - 8);
      at = n - 1;
    }
    if ((flagged & high_bits_of_bytes) != 0) return true;
  }
  for (; at < n; ++at) {
    if (flags_body(body[at])) return true;
    if (at + 1 < n && may_split_runs(body[at]) && body[at + 1] >= 0x80) return true;
  }
  return false;
}

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_BYTE_CLASSES_H_
