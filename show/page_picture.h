// A page drawn as the screen a display shows: a header line, then its 24 rows
// of 39 cells in a frame, with row numbers and a column ruler.
//
// Every cell is exactly one character wide, so that the frame stays straight
// whatever the page holds: printable ASCII (see printable in
// encoding/byte_classes.h) stands as itself, and any other byte as a mark,
// which a terminal shows highlighted. The picture is made of lines of
// picture_width columns, which stand one picture below the other or several
// side by side.
#ifndef VANTLEPACK_SHOW_PAGE_PICTURE_H_
#define VANTLEPACK_SHOW_PAGE_PICTURE_H_

#include <cstdio>

#include "encoding/byte_classes.h"
#include "encoding/escape.h"
#include "encoding/record_decoder.h"

namespace vantlepack {

// What a cell that holds no printable ASCII is shown as.
inline constexpr char unprintable_mark = '.';

// Unprintable cells listed below a picture, at most; the rest are counted.
inline constexpr int listed_unprintable_cells = 8;

// The columns of a picture's frame, and its lines: the ruler's two, an edge,
// the 24 rows and an edge.
inline constexpr int picture_width = 44;
inline constexpr int frame_lines = 28;

// The most bytes of one frame line, highlighting included, and its line end.
inline constexpr int max_frame_line_bytes = 4 + 39 * 8 + 2;

// The most bytes of a picture's header after the file's name.
inline constexpr int max_header_tail_bytes =
    static_cast<int>(sizeof ": page " - 1) + 20 + 2 +
    max_name_bytes * static_cast<int>(max_escaped_bytes_per_byte) + 3 + 11 +
    static_cast<int>(sizeof " bytes" - 1);

// Puts the header of a picture after the file's name, `: page N "NAME", S
// bytes`, the name escaped as every name is (see escape.h), its double
// quotes too, as it stands in quotes, and no line end, at `out`, a buffer of
// max_header_tail_bytes; returns its bytes.
int put_header_tail(char* out, long number, const decoded_page& page, int record_size);

// Writes the header of a picture: FILE: page N "NAME", S bytes, and a line
// end. `file` is the file's name as it is shown (escaped).
void print_picture_header(std::FILE* out, const char* file, long number, const decoded_page& page,
                          int record_size);

// Writes line `line` (0 to frame_lines - 1) of the frame, and a line end, to
// `out`, a buffer of max_frame_line_bytes; returns its bytes. With
// `highlight`, unprintable cells are drawn in reverse video.
int frame_line(const decoded_page& page, int line, bool highlight, char* out);

// The cells that the line below a picture lists: how many cells are
// unprintable, and the first listed_unprintable_cells of them.
struct unprintable_cells {
  int count;
  int listed;
  int cells[listed_unprintable_cells];
};
unprintable_cells find_unprintable(const decoded_page& page);

// Writes the picture of `page`, number `number` (from 1) of the file that
// `file` names as it is shown (escaped), whose record is `record_size` bytes
// long, and a blank line after it. Below the frame, a line lists the first
// unprintable cells as ROW:COLUMN and the byte's value, for a reader without
// highlighting.
void print_page_picture(std::FILE* out, const char* file, long number, const decoded_page& page,
                        int record_size, bool highlight);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_PAGE_PICTURE_H_
