#include "show/page_picture.h"

#include <cstring>

#include "encoding/escape.h"
#include "encoding/record_assembler.h"

namespace vantlepack {

namespace {

bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

constexpr char reverse_video[] = "\x1b[7m";
constexpr char normal_video[] = "\x1b[m";

// The ruler's tens above its units, both under the cells' first column.
constexpr char ruler_tens[] = "             1         2         3\n";
constexpr char ruler_units[] = "    123456789012345678901234567890123456789\n";
constexpr char frame_edge[] = "   +---------------------------------------+\n";

}  // namespace

void print_escaped_name(std::FILE* out, const unsigned char* name, int n) {
  char escaped[max_name_bytes * max_escaped_bytes_per_byte];
  std::fwrite(escaped, 1, escape_bytes(escaped, name, static_cast<std::size_t>(n), quotes::escaped),
              out);
}

void print_page_picture(std::FILE* out, const char* file, long number, const decoded_page& page,
                        int record_size, bool highlight) {
  std::fprintf(out, "%s: page %ld \"", file, number);
  print_escaped_name(out, page.name, page.name_size);
  std::fprintf(out, "\", %d bytes\n", record_size);
  // The frame is put together in one buffer and written in one call: a
  // large record file has tens of thousands of pages.
  constexpr std::size_t highlighted_cell = sizeof reverse_video - 1 + 1 + sizeof normal_video - 1;
  constexpr std::size_t row_bytes = 4 + page_columns * highlighted_cell + 2;
  static char
      frame[sizeof ruler_tens + sizeof ruler_units + sizeof frame_edge + page_rows * row_bytes];
  char* p = frame;
  const auto put = [&p](const char* text, std::size_t n) {
    std::memcpy(p, text, n);
    p += n;
  };
  put(ruler_tens, sizeof ruler_tens - 1);
  put(ruler_units, sizeof ruler_units - 1);
  put(frame_edge, sizeof frame_edge - 1);
  int unprintable = 0;
  for (int row = 0; row < page_rows; ++row) {
    const int number = row + 1;
    *p++ = ' ';
    *p++ = number < 10 ? ' ' : static_cast<char>('0' + number / 10);
    *p++ = static_cast<char>('0' + number % 10);
    *p++ = '|';
    for (int column = 0; column < page_columns; ++column) {
      const unsigned char c = page.cells[row * page_columns + column];
      if (printable(c)) {
        *p++ = static_cast<char>(c);
        continue;
      }
      ++unprintable;
      if (highlight) put(reverse_video, sizeof reverse_video - 1);
      *p++ = unprintable_mark;
      if (highlight) put(normal_video, sizeof normal_video - 1);
    }
    *p++ = '|';
    *p++ = '\n';
  }
  std::fwrite(frame, 1, static_cast<std::size_t>(p - frame), out);
  std::fputs(frame_edge, out);
  if (unprintable != 0) {
    std::fputs("    unprintable:", out);
    int listed = 0;
    for (int cell = 0; cell < page_cells && listed < listed_unprintable_cells; ++cell) {
      const unsigned char c = page.cells[cell];
      if (printable(c)) continue;
      std::fprintf(out, " %d:%d 0x%02X", cell / page_columns + 1, cell % page_columns + 1, c);
      ++listed;
    }
    if (unprintable > listed) std::fprintf(out, " and %d more", unprintable - listed);
    std::fputc('\n', out);
  }
  std::fputc('\n', out);
}

}  // namespace vantlepack
