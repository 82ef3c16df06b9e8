// Reading a page source in the pieces that its format is made of: a piece
// ends after a line feed, at its 41st byte, or at the end of the input.
//
// The input is taken from the stream in large blocks, so that a piece costs
// no library call and is never copied, and each piece comes with bit masks of
// its blanks and of the bytes that end a line's text, so that the encoder can
// take whole words at a time instead of branching on every cell.
#ifndef VANTLEPACK_ENCODING_LINE_READER_H_
#define VANTLEPACK_ENCODING_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vantlepack {

inline constexpr int max_piece_bytes = 41;
inline constexpr std::size_t read_block_bytes = 64 * 1024;
// A piece's bytes are followed by at least this many readable bytes (of no
// meaning), so that they may be scanned and copied in fixed-size chunks.
inline constexpr int piece_slack = 64;
// How many bytes from a piece's start classify_bytes looks at.
inline constexpr int classified_bytes = 48;

// Bit i of each mask stands for byte i.
struct byte_classes {
  std::uint64_t line_feeds;  // 0x0A
  std::uint64_t blanks;      // 0x20
  std::uint64_t stops;       // CR, LF and NUL: the bytes that end a line's text
};

// Classifies the classified_bytes bytes at p. Requires: they are readable.
byte_classes classify_bytes(const unsigned char* p);

// The same, a byte at a time: the portable path, kept to check the other.
byte_classes classify_bytes_portable(const unsigned char* p);

struct piece {
  const unsigned char* bytes;  // valid until the next call of next_piece
  int size;                    // 1 to max_piece_bytes; 0 at the end of the input
  std::uint64_t blanks;        // classes of bytes[0 .. size-1] only
  std::uint64_t stops;
};

// The reader's state. Start it with `line_reader r{in};`.
struct line_reader {
  std::FILE* in;
  std::size_t pos = 0;  // next unread byte of `block`
  std::size_t end = 0;  // end of the bytes read into `block`
  bool at_end = false;  // the stream has nothing more to give
  bool failed = false;  // ... because a read failed
  // Zeroed, so that even the slack past the first block is defined.
  alignas(16) unsigned char block[read_block_bytes + piece_slack] = {};
};

// Returns the next piece of the input, or one of size 0 when the input has
// ended or a read has failed (r.failed tells which); the bytes received
// before a failure are still given out first.
piece next_piece(line_reader& r);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_LINE_READER_H_
