// What a reader tells of a damaged record, in one set of words for every
// reader: vantleshow's diagnostics and the library's record walker.
#ifndef VANTLEPACK_ENCODING_DAMAGE_TEXT_H_
#define VANTLEPACK_ENCODING_DAMAGE_TEXT_H_

#include <cstddef>

#include "encoding/record_decoder.h"

namespace vantlepack {

// The longest text that format_damage writes, its NUL included.
inline constexpr int damage_text_bytes = 96;

// Writes to `out` (`capacity` bytes, NUL included) what is wrong with a
// record whose damage is `d`: "record length 2 is below 4", "record of 78
// bytes runs past the end of the file", "end byte inside the body, at byte
// 7 of the record"... `length` is the record's length field, or -1 when the
// bytes end within it; `fault_at` is decoded_page::fault_at. Returns the
// text's length, as snprintf does.
int format_damage(char* out, std::size_t capacity, record_damage d, int length, int fault_at);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_DAMAGE_TEXT_H_
