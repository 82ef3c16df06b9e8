// A page drawn as the screen a display shows: a header line, then its 24 rows
// of 39 cells in a frame, with row numbers and a column ruler.
//
// Every cell is exactly one character wide, so that the frame stays straight
// whatever the page holds: printable ASCII stands as itself, and any other
// byte as a mark, which a terminal shows highlighted.
#ifndef VANTLEPACK_SHOW_PAGE_PICTURE_H_
#define VANTLEPACK_SHOW_PAGE_PICTURE_H_

#include <cstdio>

#include "encoding/record_decoder.h"

namespace vantlepack {

// What a cell that holds no printable ASCII is shown as.
inline constexpr char unprintable_mark = '.';

// Unprintable cells listed below a picture, at most; the rest are counted.
inline constexpr int listed_unprintable_cells = 8;

// Writes the n name bytes at `name` to `out`, escaped as every name is (see
// escape.h), its double quotes too, as it stands in quotes. Requires:
// n <= max_name_bytes.
void print_escaped_name(std::FILE* out, const unsigned char* name, int n);

// Writes the picture of `page`, number `number` (from 1) of the file that
// `file` names as it is shown (escaped), whose
// record is `record_size` bytes long, and a blank line after it. With
// `highlight`, unprintable cells are drawn in reverse video. Below the frame,
// a line lists the first unprintable cells as ROW:COLUMN and the byte's value,
// for a reader without highlighting.
void print_page_picture(std::FILE* out, const char* file, long number, const decoded_page& page,
                        int record_size, bool highlight);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_PAGE_PICTURE_H_
