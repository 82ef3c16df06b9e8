// Bytes from a file or an argument made safe to show as text: nothing that a
// terminal would take for a control sequence is passed on raw.
#ifndef VANTLEPACK_ENCODING_ESCAPE_H_
#define VANTLEPACK_ENCODING_ESCAPE_H_

#include <cstddef>
#include <cstdio>

namespace vantlepack {

// The most bytes escape_bytes writes for one byte taken.
inline constexpr std::size_t max_escaped_bytes_per_byte = 4;

// Whether a double quote is escaped too, as it must be inside quotes.
enum class quotes { kept, escaped };

// Writes the n bytes at `in` to `out` as text: printable ASCII as itself,
// but a backslash as \\ (and, with quotes::escaped, a double quote as \"),
// and any byte below 0x20, 0x7F or with bit 7 set as \xNN (two upper-case
// hexadecimal digits). Returns the bytes written; writes no terminator.
// Requires: room for max_escaped_bytes_per_byte * n bytes at `out`.
std::size_t escape_bytes(char* out, const unsigned char* in, std::size_t n, quotes q);

// As escape_bytes, for a NUL-terminated string, and with a terminator
// written after the text: a buffer of max_escaped_bytes_per_byte *
// strlen(text) + 1 bytes always suffices.
void escape_string(char* out, const char* text, quotes q);

// Writes the n bytes at `bytes` to `out`, escaped as escape_bytes does, a
// slice at a time: a path may be of any length.
void write_escaped(std::FILE* out, const unsigned char* bytes, std::size_t n, quotes q);

// As above, for a NUL-terminated string.
void write_escaped(std::FILE* out, const char* text, quotes q);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_ESCAPE_H_
