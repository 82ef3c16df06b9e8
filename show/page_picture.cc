#include "show/page_picture.h"

#include <charconv>
#include <cstddef>
#include <cstring>

#include "encoding/byte_classes.h"
#include "encoding/escape.h"
#include "encoding/format.h"

namespace vantlepack {

namespace {

constexpr char reverse_video[] = "\x1b[7m";
constexpr char normal_video[] = "\x1b[m";

// The ruler's tens above its units, both under the cells' first column.
constexpr char ruler_tens[] = "             1         2         3\n";
constexpr char ruler_units[] = "    123456789012345678901234567890123456789\n";
constexpr char frame_edge[] = "   +---------------------------------------+\n";

static_assert(4 + page_columns * (sizeof reverse_video - 1 + 1 + sizeof normal_video - 1) + 2 <=
                  max_frame_line_bytes,
              "a highlighted row fits a frame line");
static_assert(sizeof frame_edge - 2 == picture_width, "the frame is picture_width wide");
static_assert(page_columns >= 32 && page_columns <= 48, "mark_unprintable takes a row at once");

int put(char* out, const char* text, std::size_t n) {
  std::memcpy(out, text, n);
  return static_cast<int>(n);
}

}  // namespace

int put_header_tail(char* out, long number, const decoded_page& page, int record_size) {
  // Put together by hand rather than by a format: a large record file has
  // tens of thousands of pages, and the header is a good part of a picture.
  constexpr char page_word[] = ": page ";
  constexpr char bytes_word[] = " bytes";
  char* const end = out + max_header_tail_bytes;
  char* p = out;
  p += put(p, page_word, sizeof page_word - 1);
  p = std::to_chars(p, end, number).ptr;
  *p++ = ' ';
  *p++ = '"';
  p += escape_bytes(p, page.name, static_cast<std::size_t>(page.name_size), quotes::escaped);
  p += put(p, "\", ", 3);
  p = std::to_chars(p, end, record_size).ptr;
  p += put(p, bytes_word, sizeof bytes_word - 1);
  return static_cast<int>(p - out);
}

void print_picture_header(std::FILE* out, const char* file, long number, const decoded_page& page,
                          int record_size) {
  char tail[max_header_tail_bytes + 1];
  const int n = put_header_tail(tail, number, page, record_size);
  tail[n] = '\n';
  std::fputs(file, out);
  std::fwrite(tail, 1, static_cast<std::size_t>(n) + 1, out);
}

namespace {

// The start of each row's line, its number and the frame's edge: " 12|".
struct row_labels {
  char text[page_rows][4];
};
constexpr row_labels make_row_labels() {
  row_labels l{};
  for (int row = 0; row < page_rows; ++row) {
    const int number = row + 1;
    l.text[row][0] = ' ';
    l.text[row][1] = number < 10 ? ' ' : static_cast<char>('0' + number / 10);
    l.text[row][2] = static_cast<char>('0' + number % 10);
    l.text[row][3] = '|';
  }
  return l;
}
constexpr row_labels row_label = make_row_labels();

// The line of row `row` of the page's frame, and its line end; notes in
// `marked_any` whether the row held an unprintable cell.
int row_line(const decoded_page& page, int row, bool highlight, char* out, bool& marked_any) {
  const unsigned char* cells = page.cells + static_cast<std::ptrdiff_t>(row) * page_columns;
  char* p = out;
  p += put(p, row_label.text[row], sizeof row_label.text[row]);
  // Most rows are printable throughout, or need no highlighting: their cells
  // are copied with each unprintable one made the mark, many at a time.
  const bool marked = mark_unprintable(cells, p, page_columns, unprintable_mark);
  marked_any = marked_any || marked;
  if (!highlight || !marked) [[likely]] {
    p += page_columns;
  } else {
    for (int column = 0; column < page_columns; ++column) {
      const unsigned char c = cells[column];
      if (printable(c)) {
        *p++ = static_cast<char>(c);
        continue;
      }
      p += put(p, reverse_video, sizeof reverse_video - 1);
      *p++ = unprintable_mark;
      p += put(p, normal_video, sizeof normal_video - 1);
    }
  }
  *p++ = '|';
  *p++ = '\n';
  return static_cast<int>(p - out);
}

// The lines above the rows, which every frame shares, in one piece.
struct frame_top_lines {
  char text[sizeof ruler_tens - 1 + sizeof ruler_units - 1 + sizeof frame_edge - 1];
};
constexpr frame_top_lines make_frame_top() {
  frame_top_lines t{};
  int at = 0;
  for (const char* line : {ruler_tens, ruler_units, frame_edge}) {
    for (const char* c = line; *c != '\0'; ++c) t.text[at++] = *c;
  }
  return t;
}
constexpr frame_top_lines frame_top = make_frame_top();

}  // namespace

int frame_line(const decoded_page& page, int line, bool highlight, char* out) {
  if (line == 0) return put(out, ruler_tens, sizeof ruler_tens - 1);
  if (line == 1) return put(out, ruler_units, sizeof ruler_units - 1);
  if (line == 2 || line == frame_lines - 1) return put(out, frame_edge, sizeof frame_edge - 1);
  bool marked = false;
  return row_line(page, line - 3, highlight, out, marked);
}

unprintable_cells find_unprintable(const decoded_page& page) {
  unprintable_cells u{};
  // Most pages have none: counted first without a branch a cell.
  int count = 0;
  for (int cell = 0; cell < page_cells; ++cell) count += printable(page.cells[cell]) ? 0 : 1;
  if (count == 0) return u;
  for (int cell = 0; cell < page_cells; ++cell) {
    if (printable(page.cells[cell])) continue;
    if (u.listed < listed_unprintable_cells) u.cells[u.listed++] = cell;
    ++u.count;
  }
  return u;
}

void print_page_picture(std::FILE* out, const char* file, long number, const decoded_page& page,
                        int record_size, bool highlight) {
  // The header, the frame and the blank line after them (on a page with no
  // list of unprintable cells) are put together in one buffer and written in
  // one call: a large record file has tens of thousands of pages. A file
  // name too long for the buffer goes on its own.
  constexpr std::size_t file_room = 4096;
  constexpr int frame_room = frame_lines * max_frame_line_bytes;
  static char frame[file_room + max_header_tail_bytes + 1 + frame_room + 1];
  char* p = frame;
  const std::size_t file_size = std::strlen(file);
  if (file_size <= file_room) {
    p += put(p, file, file_size);
  } else {
    std::fputs(file, out);
  }
  p += put_header_tail(p, number, page, record_size);
  *p++ = '\n';
  p += put(p, frame_top.text, sizeof frame_top.text);
  bool marked = false;
  for (int row = 0; row < page_rows; ++row) p += row_line(page, row, highlight, p, marked);
  p += put(p, frame_edge, sizeof frame_edge - 1);
  if (!marked) *p++ = '\n';
  std::fwrite(frame, 1, static_cast<std::size_t>(p - frame), out);
  if (!marked) return;
  // Only a page that showed a mark has cells to list.
  const unprintable_cells u = find_unprintable(page);
  if (u.count != 0) {
    std::fputs("    unprintable:", out);
    for (int i = 0; i < u.listed; ++i) {
      const int cell = u.cells[i];
      std::fprintf(out, " %d:%d 0x%02X", cell / page_columns + 1, cell % page_columns + 1,
                   page.cells[cell]);
    }
    if (u.count > u.listed) std::fprintf(out, " and %d more", u.count - u.listed);
    std::fputc('\n', out);
  }
  std::fputc('\n', out);
}

}  // namespace vantlepack
