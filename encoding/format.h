// The format's sizes and byte values, in one place for every unit that reads
// a page source or writes or reads a page record.
//
// A page is 24 rows of 39 cells and a name of up to 41 bytes. A page source
// is read in pieces of at most 41 bytes, each a line or the part of one; a
// piece that begins with a backtick is a separator. A page record is laid
// out as
//   length   2 bytes, low byte first: the size of the whole record
//   name     0 to 41 bytes; bit 7 of the last one is set
//   body     cell codes: 0x81..0xFE is a run of (value - 0x80) blank cells,
//            any other value but 0xFF is one cell holding that byte
//   end      0xFF
#ifndef VANTLEPACK_ENCODING_FORMAT_H_
#define VANTLEPACK_ENCODING_FORMAT_H_

namespace vantlepack {

inline constexpr int page_rows = 24;
inline constexpr int page_columns = 39;
inline constexpr int page_cells = page_rows * page_columns;  // 936
inline constexpr int max_name_bytes = 41;

// The bytes of a piece of a source, at most.
inline constexpr int max_piece_bytes = 41;
// A piece that begins with this byte is a separator: it ends the page.
inline constexpr unsigned char separator_mark = '`';

// The one blank byte: a blank cell, and what ends a name.
inline constexpr unsigned char blank = 0x20;
inline constexpr unsigned char end_byte = 0xFF;

// Bit 7, set on a name's last byte: a reader ends the name at the first byte
// that has it.
inline constexpr unsigned char name_mark = 0x80;

// A run byte is run_byte_base plus the blank cells it stands for, 1 to
// longest_run: 0x81 is one blank, 0xFE the longest run.
inline constexpr unsigned char run_byte_base = 0x80;
inline constexpr unsigned char first_run_byte = run_byte_base + 1;
inline constexpr unsigned char last_run_byte = 0xFE;
inline constexpr int longest_run = last_run_byte - run_byte_base;  // 126

// A blank between two literals of a row is coded as the run byte of one
// blank.
inline constexpr unsigned char single_blank_code = first_run_byte;

// Length, name, every cell as a literal, end byte.
inline constexpr int max_record_bytes = 2 + max_name_bytes + page_cells + 1;  // 980
// Length, one name or body byte, end byte.
inline constexpr int min_record_bytes = 4;

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_FORMAT_H_
