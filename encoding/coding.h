// Fixed-width little-endian integers, as the page record's length field uses them.
#ifndef VANTLEPACK_ENCODING_CODING_H_
#define VANTLEPACK_ENCODING_CODING_H_

#include <cstdint>

namespace vantlepack {

// Stores the low 16 bits of `value` at dst[0] (low byte) and dst[1] (high byte).
// Requires: dst has room for 2 bytes.
inline void encode_fixed16(unsigned char* dst, std::uint16_t value) {
  dst[0] = static_cast<unsigned char>(value & 0xFF);
  dst[1] = static_cast<unsigned char>(value >> 8);
}

// Returns the 16-bit value stored at src[0] (low byte) and src[1] (high byte).
// Requires: src holds at least 2 bytes.
inline std::uint16_t decode_fixed16(const unsigned char* src) {
  return static_cast<std::uint16_t>(src[0] | (src[1] << 8));
}

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_CODING_H_
