#include "encoding/line_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "encoding/stream_io.h"

namespace vantlepack {

namespace {

// What readers started from now on fill the block to.
std::size_t read_block_capacity = read_block_bytes;

// Reads into the block as the bytes come, until the piece at its front is
// whole: a line feed or the 41st byte has come, or the end of the input.
void read_as_bytes_come(line_reader& r) {
  for (;;) {
    const std::size_t from = r.end;
    const long got = read_some(r.fd, r.block + from, r.capacity - from);
    if (got <= 0) {
      r.at_end = true;
      r.failed = got < 0;
      return;
    }
    r.end += static_cast<std::size_t>(got);
    if (r.end >= max_piece_bytes ||
        std::memchr(r.block + from, '\n', static_cast<std::size_t>(got)) != nullptr) {
      return;
    }
  }
}

}  // namespace

void limit_read_block_for_testing(std::size_t bytes) {
  read_block_capacity =
      bytes == 0 ? read_block_bytes : std::clamp(bytes, min_read_block_bytes, read_block_bytes);
}

void start_line_reader(line_reader& r, std::FILE* in) {
  r.in = in;
  struct stat st;
  const int fd = fileno(in);
  r.fd = fd >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) ? fd : -1;
  r.pos = 0;
  r.end = 0;
  r.ready = 0;
  r.capacity = read_block_capacity;
  r.fills = 0;
  r.at_end = false;
  r.failed = false;
  r.any_high = false;
  r.line_feeds = 0;
  // Nothing else is cleared: a refill defines the bytes and masks that are
  // read, and no more, so that a short input touches little of the block.
}

void start_line_reader(line_reader& r, std::FILE* in, const unsigned char* first, std::size_t n) {
  start_line_reader(r, in);
  // The first refill keeps them, as it keeps any bytes not yet taken.
  if (n != 0) std::memcpy(r.block, first, n);
  r.end = n;
}

void refill(line_reader& r) {
  const std::size_t rest = r.end - r.pos;
  std::memmove(r.block, r.block + r.pos, rest);
  r.pos = 0;
  r.end = rest;
  ++r.fills;
  if (r.fd >= 0) {
    read_as_bytes_come(r);
  } else {
    const std::size_t want = r.capacity - rest;
    // Short only at the end of the input or on an error.
    const std::size_t got = read_fully(r.in, r.block + rest, want, r.failed);
    r.end += got;
    if (got < want) r.at_end = true;
  }

  // The slack after the last byte read is scanned and copied, never used:
  // cleared, so that what is read there is defined.
  std::memset(r.block + r.end, 0, piece_slack);
  const std::size_t chunks = (r.end + class_chunk_bytes - 1) / class_chunk_bytes;
  // The bytes past `end` that the chunks cover are the cleared slack.
  const block_summary summary =
      classify(r.block, chunks, {r.piece_ends, r.blanks, r.stops, r.coded});
  // What is copied from past the chunks, never used, is defined as well.
  std::memset(r.coded + chunks * class_chunk_bytes, 0,
              r.end + piece_slack - chunks * class_chunk_bytes);
  r.any_high = summary.any_high;
  r.line_feeds = summary.line_feeds;
  // The word after the last is read, never used.
  store_word(r.piece_ends + chunks * 8, 0);
  store_word(r.blanks + chunks * 8, 0);
  store_word(r.stops + chunks * 8, 0);
  if (r.at_end && r.end > 0) {
    r.piece_ends[(r.end - 1) / 8] |= static_cast<unsigned char>(1u << ((r.end - 1) % 8));
  }

  // A piece that starts max_piece_bytes or more before the end is whole, and
  // so is any that starts at or before a line feed: only the last piece's
  // bytes can hold a later line feed than the former allows for.
  if (r.at_end) {
    r.ready = r.end;
    return;
  }
  r.ready = r.end >= max_piece_bytes ? r.end - (max_piece_bytes - 1) : 0;
  for (std::size_t at = r.end; at > r.ready; --at) {
    if (r.block[at - 1] == '\n') {
      r.ready = at;
      break;
    }
  }
}

}  // namespace vantlepack
