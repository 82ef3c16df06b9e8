#include "show/page_picture.h"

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
  for (int i = 0; i < n; ++i) {
    const unsigned char c = name[i];
    if (c == '\\' || c == '"') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (printable(c)) {
      std::fputc(c, out);
    } else {
      std::fprintf(out, "\\x%02X", c);
    }
  }
}

void print_page_picture(std::FILE* out, const char* file, long number, const decoded_page& page,
                        int record_size, bool highlight) {
  std::fprintf(out, "%s: page %ld \"", file, number);
  print_escaped_name(out, page.name, page.name_size);
  std::fprintf(out, "\", %d bytes\n", record_size);
  std::fputs(ruler_tens, out);
  std::fputs(ruler_units, out);
  std::fputs(frame_edge, out);
  int unprintable = 0;
  for (int row = 0; row < page_rows; ++row) {
    std::fprintf(out, "%3d|", row + 1);
    for (int column = 0; column < page_columns; ++column) {
      const unsigned char c = page.cells[row * page_columns + column];
      if (printable(c)) {
        std::fputc(c, out);
        continue;
      }
      ++unprintable;
      if (highlight) std::fputs(reverse_video, out);
      std::fputc(unprintable_mark, out);
      if (highlight) std::fputs(normal_video, out);
    }
    std::fputs("|\n", out);
  }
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
