/*
 * Turns bytes into printable ASCII, with one loop, in escape_bytes, behind both the string and the
 * stream forms. escape_string relies on its caller to size the buffer, whereas write_escaped works
 * through a fixed one and so takes input of whatever length.
 */
#include "encoding/escape.h"

#include <cstring>

#include "encoding/byte_classes.h"

namespace vantlepack {

std::size_t escape_bytes(char* out, const unsigned char* in, std::size_t n, quotes q) {
  static constexpr char hex[] = "0123456789ABCDEF";
  char* p = out;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = in[i];
    if (c == '\\' || (c == '"' && q == quotes::escaped)) {
      *p++ = '\\';
      *p++ = static_cast<char>(c);
    } else if (printable(c)) {
      *p++ = static_cast<char>(c);
    } else {
      *p++ = '\\';
      *p++ = 'x';
      *p++ = hex[c >> 4];
      *p++ = hex[c & 0x0F];
    }
  }
  return static_cast<std::size_t>(p - out);
}

void escape_string(char* out, const char* text, quotes q) {
  const std::size_t n =
      escape_bytes(out, reinterpret_cast<const unsigned char*>(text), std::strlen(text), q);
  out[n] = '\0';
}

void write_escaped(std::FILE* out, const char* text, quotes q) {
  write_escaped(out, reinterpret_cast<const unsigned char*>(text), std::strlen(text), q);
}

void write_escaped(std::FILE* out, const unsigned char* bytes, std::size_t n, quotes q) {
  constexpr std::size_t slice = 64;
  char escaped[slice * max_escaped_bytes_per_byte];
  // 150 bytes go out as slices of 64, 64 and 22. A full slice fills at most 64 * 4 = 256 bytes,
  // the size of the buffer.
  for (std::size_t left = n; left != 0;) {
    const std::size_t n = left < slice ? left : slice;
    std::fwrite(escaped, 1, escape_bytes(escaped, bytes, n, q), out);
    bytes += n;
    left -= n;
  }
}

}  // namespace vantlepack
