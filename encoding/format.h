// The page record's byte values, in one place for every unit that writes or
// reads a record.
//
// A page record is laid out as
//   length   2 bytes, low byte first: the size of the whole record
//   name     0 to 41 bytes; bit 7 of the last one is set
//   body     cell codes: 0x81..0xFE is a run of (value - 0x80) blank cells,
//            any other value but 0xFF is one cell holding that byte
//   end      0xFF
#ifndef VANTLEPACK_ENCODING_FORMAT_H_
#define VANTLEPACK_ENCODING_FORMAT_H_

namespace vantlepack {

// Bit 7, set on a name's last byte: a reader ends the name at the first byte
// that has it.
inline constexpr unsigned char name_mark = 0x80;

// A run byte is run_byte_base plus the blank cells it stands for, 1 to
// longest_run: 0x81 is one blank, 0xFE the longest run.
inline constexpr unsigned char run_byte_base = 0x80;
inline constexpr unsigned char first_run_byte = run_byte_base + 1;
inline constexpr unsigned char last_run_byte = 0xFE;

// A blank between two literals of a row is coded as the run byte of one
// blank.
inline constexpr unsigned char single_blank_code = first_run_byte;

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_FORMAT_H_
