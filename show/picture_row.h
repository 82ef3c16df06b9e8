// Pictures side by side: as many as a row holds, each header above its
// picture (cut to the picture's width) and its list of unprintable cells
// below it, wrapped to that width; a row is held until it is full or the
// file ends, and no more than a row is ever held.
#ifndef VANTLEPACK_SHOW_PICTURE_ROW_H_
#define VANTLEPACK_SHOW_PICTURE_ROW_H_

#include <cstdio>

#include "encoding/record_decoder.h"

namespace vantlepack {

inline constexpr int max_pictures_a_row = 64;

// The pictures of how many columns a terminal `width` wide holds: one, or as
// many with a gap of two between them as fit.
int pictures_that_fit(int width);

// Starts rows of `columns` pictures (1 to max_pictures_a_row), each with
// unprintable cells highlighted as `highlight` says.
void start_picture_rows(int columns, bool highlight);

// Adds the picture of `page` to the row, writing the row to `out` once it is
// full. With one picture a row it is written at once, as print_page_picture
// writes it.
void add_picture(std::FILE* out, const char* file, long number, const decoded_page& page,
                 int record_size);

// Writes the pictures held, if any, as a row of their own.
void end_picture_row(std::FILE* out);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_PICTURE_ROW_H_
