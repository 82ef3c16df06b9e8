#include "encoding/page_walk.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vantlepack {

namespace {

constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }

}  // namespace

walk_block refill_block(line_reader& r, std::size_t pos) {
  r.pos = pos;
  refill(r);
  return {r.pos, r.ready, r.any_high, r.pos == r.end};
}

// Apart from pass_pieces, and with the position by value, so that the usual
// case of none to pass keeps the walk's position in a register.
template <bool separators>
passed_pieces pass_more_pieces(const line_reader& r, std::size_t pos, std::size_t check) {
  int count = 0;
  std::size_t at = pos;
  if constexpr (separators) {
    // Separators alone on their lines, the usual run of them, a line at a
    // time from their bytes: a piece before `check` is whole, so a line
    // feed after its backtick ends it.
    while (at < check && r.block[at] == separator_mark && r.block[at + 1] == '\n') {
      at += 2;
      ++count;
    }
  }
  while (at < check && (r.block[at] == separator_mark) == separators) {
    // Pieces are cut from the mask words at `at` for as long as they hold
    // all the bits that a piece may take, rather than with a load a piece.
    // Bit i of `ends` and `lone` stands for block[base + i]; the bits of
    // `ends` below the next piece are cleared as the pieces are taken, so
    // that the next line feed is always the lowest bit left.
    const std::size_t base = at;
    const unsigned shift = base % 8;
    std::uint64_t ends = load_word(r.piece_ends + base / 8) >> shift;
    const std::uint64_t lone = ends & (load_word(r.stops + base / 8) >> shift);
    const std::size_t last =
        std::min(check, base + (64 - shift) - max_piece_bytes + 1);  // pieces start below it
    do {
      const auto offset = static_cast<int>(at - base);  // below 64 - max_piece_bytes + 1
      const std::uint64_t lone_here = lone >> offset;
      if ((lone_here & 1) != 0) {
        // A run of lone line ends (never separators) in one step. The bits
        // past the word's end are clear, so the run stops there.
        const int run = std::countr_zero(~lone_here | bit(63));
        count += run;
        at += static_cast<std::size_t>(run);
        // Two shifts, as one by 64 would be undefined.
        ends &= (~std::uint64_t{0} << 1) << (offset + run - 1);
      } else if (ends != 0 && std::countr_zero(ends) - offset < max_piece_bytes) {
        // The piece ends at the lowest line feed left.
        ++count;
        at = base + static_cast<std::size_t>(std::countr_zero(ends)) + 1;
        ends &= ends - 1;
      } else {
        // No line feed in the piece's 41 bytes: it ends at the 41st.
        ++count;
        at += max_piece_bytes;
      }
    } while (at < last && (r.block[at] == separator_mark) == separators);
  }
  return {at, count};
}

template passed_pieces pass_more_pieces<true>(const line_reader&, std::size_t, std::size_t);
template passed_pieces pass_more_pieces<false>(const line_reader&, std::size_t, std::size_t);

}  // namespace vantlepack
