// Reading a page source in the pieces that its format is made of: a piece
// ends after a line feed, at its 41st byte, or at the end of the input.
//
// The input is taken from the stream in large blocks, so that a piece costs
// no library call and is never copied. Each block is classified once, as it
// arrives, into bit masks of its line feeds, its blanks and the bytes that
// end a line's text; a piece is then cut from those masks with a bit scan
// and comes with its own slice of them, so that the encoder can take whole
// words at a time instead of branching on every cell.
#ifndef VANTLEPACK_ENCODING_LINE_READER_H_
#define VANTLEPACK_ENCODING_LINE_READER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "encoding/byte_classes.h"
#include "encoding/format.h"

namespace vantlepack {

// A build for fuzzing or for the sanitizers may make the read block small, so
// that short inputs cross many of its ends.
#ifndef VANTLEPACK_READ_BLOCK_BYTES
#define VANTLEPACK_READ_BLOCK_BYTES 65536
#endif
inline constexpr std::size_t read_block_bytes = VANTLEPACK_READ_BLOCK_BYTES;
// The smallest block that a refill may leave with a whole piece in it.
inline constexpr std::size_t min_read_block_bytes = std::size_t{2} * max_piece_bytes;
static_assert(read_block_bytes >= min_read_block_bytes, "a refill must yield a whole piece");
// A piece's bytes are followed by at least this many readable bytes (of no
// meaning), so that they may be scanned and copied in fixed-size chunks. It
// is also what a classification step reads past the last byte read.
inline constexpr int piece_slack = 64;
static_assert(piece_slack >= class_chunk_bytes - 1, "the last chunk classified is readable");

struct piece {
  const unsigned char* bytes;  // valid until the next call of next_piece
  int size;                    // 1 to max_piece_bytes; 0 at the end of the input
  std::uint64_t blanks;        // classes of bytes[0 .. size-1] only
  std::uint64_t stops;
  // The same bytes with each blank as single_blank_code, and as much slack.
  const unsigned char* coded;
};

// The masks of the block hold a bit for each byte of it, and a word more, so
// that the 64 bits from any byte read into have a word to be read from.
inline constexpr std::size_t read_block_mask_bytes =
    (read_block_bytes + class_chunk_bytes - 1) / class_chunk_bytes * 8 + 8;

// The reader's state. It holds the whole read block, too large for a small
// stack: keep it in static storage or allocate it once, and set it going with
// start_line_reader.
struct line_reader {
  std::FILE* in;
  int fd;                    // read directly, as the bytes come, when `in` is no regular file
  std::size_t pos;           // next unread byte of `block`
  std::size_t end;           // end of the bytes read into `block`
  std::size_t ready;         // every piece that starts before it is whole in the block
  std::size_t capacity;      // bytes a refill fills the block to: read_block_bytes
  std::uint64_t fills;       // refills so far
  bool at_end;               // the stream has nothing more to give
  bool failed;               // ... because a read failed
  bool any_high;             // a byte of the block, up to `end`, has bit 7 set
  std::uint64_t line_feeds;  // the line feeds in the block, up to `end`
  // Bit i of byte j of each mask stands for block[8j + i], for the bytes read
  // only. Once the input has ended, the last byte read is marked a line feed
  // as well, so that the last piece ends there like any other.
  unsigned char piece_ends[read_block_mask_bytes];  // line feeds
  unsigned char blanks[read_block_mask_bytes];
  unsigned char stops[read_block_mask_bytes];
  alignas(32) unsigned char block[read_block_bytes + piece_slack];
  // The block's bytes with each blank as single_blank_code, and its slack.
  alignas(32) unsigned char coded[read_block_bytes + piece_slack];
};

// Sets `r` to read `in` from its current position, forgetting any earlier
// stream. A regular file is read in whole blocks through `in`; anything
// else (a pipe, a FIFO, a terminal) directly from its descriptor, a read at
// a time, so that each piece is handed out as soon as it is whole rather
// than once a block has come. Requires: `in` open for reading, and, unless
// it is a regular file, nothing read ahead into its buffer.
void start_line_reader(line_reader& r, std::FILE* in);

// As start_line_reader, when the caller has already read the first n bytes
// of `in` into `first` (to tell the kind of a stream that cannot be read
// again): the input is those bytes and then the rest of `in`. Requires:
// n <= max_piece_bytes.
void start_line_reader(line_reader& r, std::FILE* in, const unsigned char* first, std::size_t n);

// Moves the unread bytes to the front of the block, reads more from the
// stream (a regular file: the rest of the block; anything else: one read,
// or as many as it takes to make the next piece whole), noting the end of
// the input or a failed read, and classifies what the block now holds.
void refill(line_reader& r);

// For tests only, so that short sources cross many block ends in any build:
// readers started after the call fill at most `bytes` of the block, taken
// into [min_read_block_bytes, read_block_bytes]; 0 sets the full block again.
// The program never calls it.
void limit_read_block_for_testing(std::size_t bytes);

// A bit for each byte from block[pos] on that ends a piece starting at pos,
// and one for its 41st byte: the lowest set bit is the piece's last byte.
inline std::uint64_t piece_ends_at(const line_reader& r, std::size_t pos) {
  // The 57 or more bits of the mask from pos on, of which a piece takes 41.
  static_assert(64 - 7 >= max_piece_bytes, "a word from the byte of pos covers a piece");
  return (load_word(r.piece_ends + pos / 8) >> (pos % 8)) |
         (std::uint64_t{1} << (max_piece_bytes - 1));
}

// The piece that starts at block[pos], cut from the block's masks: the
// reader's own step, for a caller that keeps the position itself. Requires:
// pos < r.ready (as refill leaves it: a line feed, the 41st byte or the end
// of the input follows within the bytes read). Until the input ends, a piece therefore ends at its
// first line feed or at its 41st byte; the end of the input is marked as a
// line feed.
inline piece piece_at(const line_reader& r, std::size_t pos) {
  const std::size_t byte = pos / 8;
  const auto shift = static_cast<unsigned>(pos % 8);
  const std::uint64_t ends = piece_ends_at(r, pos);
  // Every bit up to the piece's last byte, and that one.
  const std::uint64_t in_piece = ends ^ (ends - 1);
  return {r.block + pos, std::countr_zero(ends) + 1,
          (load_word(r.blanks + byte) >> shift) & in_piece,
          (load_word(r.stops + byte) >> shift) & in_piece, r.coded + pos};
}

// The size of the piece at block[pos], as piece_at gives it: a line of one
// byte, as a separator alone on its line, is told from its line feed alone,
// without the masks. The byte after the bytes read is cleared, so that no
// line feed is found there. Requires: as piece_at.
inline int piece_size_at(const line_reader& r, std::size_t pos) {
  if (r.block[pos + 1] == '\n' && r.block[pos] != '\n') return 2;
  return std::countr_zero(piece_ends_at(r, pos)) + 1;
}

// How many of the pieces from block[pos] on are a lone line end: a line feed
// alone, or a CR or NUL alone at the end of the input, each an empty line.
// Counts at most 64, one mask word. Requires: pos <= r.end, and a whole
// piece or the end of the input from pos on, as for piece_at.
inline int lone_line_ends_at(const line_reader& r, std::size_t pos) {
  const std::size_t byte = pos / 8;
  const auto shift = static_cast<unsigned>(pos % 8);
  // Bytes from r.end on end no piece: their bits are clear.
  return std::countr_one((load_word(r.piece_ends + byte) & load_word(r.stops + byte)) >> shift);
}

// Returns the next piece of the input, or one of size 0 when the input has
// ended or a read has failed (r.failed tells which); the bytes received
// before a failure are still given out first.
inline piece next_piece(line_reader& r) {
  if (r.pos >= r.ready && !r.at_end) refill(r);
  if (r.pos == r.end) return {nullptr, 0, 0, 0, nullptr};
  const piece p = piece_at(r, r.pos);
  r.pos += static_cast<std::size_t>(p.size);
  return p;
}

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_LINE_READER_H_
