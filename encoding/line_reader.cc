#include "encoding/line_reader.h"

#include <cstring>

namespace vantlepack {

void start_line_reader(line_reader& r, std::FILE* in) {
  r.in = in;
  r.pos = 0;
  r.end = 0;
  r.at_end = false;
  r.failed = false;
  // The slack past the bytes read is scanned but never used: zeroed, so that
  // what is scanned is defined.
  std::memset(r.block, 0, sizeof r.block);
}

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

}  // namespace vantlepack
