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

// The decimal digits of the page number last put in a header: pages mostly
// come one after the other, and the next number is the last one's digits
// counted up in place rather than formatted.
struct page_counter {
  long number;
  int size;
  char digits[24];
};
page_counter counter{0, 1, {'0'}};

// Puts the digits of `number` (not negative) at `out`; returns their end.
char* put_page_number(char* out, long number) {
  page_counter& c = counter;
  if (number == c.number + 1) {
    int i = c.size - 1;
    while (i >= 0 && c.digits[i] == '9') c.digits[i--] = '0';
    if (i >= 0) {
      ++c.digits[i];
    } else {
      std::memmove(c.digits + 1, c.digits, static_cast<std::size_t>(c.size++));
      c.digits[0] = '1';
    }
  } else {
    c.size = static_cast<int>(std::to_chars(c.digits, c.digits + sizeof c.digits, number).ptr -
                              c.digits);
  }
  c.number = number;
  std::memcpy(out, c.digits, sizeof c.digits);
  return out + c.size;
}

// Puts the digits of `n`, from 0 to 999, at `out`; returns their end.
char* put_small_number(char* out, int n) {
  if (n >= 100) *out++ = static_cast<char>('0' + n / 100);
  if (n >= 10) *out++ = static_cast<char>('0' + n / 10 % 10);
  *out++ = static_cast<char>('0' + n % 10);
  return out;
}

}  // namespace

int put_header_tail(char* out, long number, const decoded_page& page, int record_size) {
  // Put together from fixed pieces rather than by a format: a large record
  // file has tens of thousands of pages, and the header is a good part of
  // a picture.
  constexpr char page_word[] = ": page ";
  constexpr char bytes_word[] = " bytes";
  static_assert(max_record_bytes <= 999, "a record's size takes three digits at most");
  char* p = out;
  p += put(p, page_word, sizeof page_word - 1);
  p = put_page_number(p, number);
  *p++ = ' ';
  *p++ = '"';
  p += escape_bytes(p, page.name, static_cast<std::size_t>(page.name_size), quotes::escaped);
  p += put(p, "\", ", 3);
  p = put_small_number(p, record_size);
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
  // Most pages have none, which a look at the whole page tells.
  if (all_printable(page.cells, page_cells)) return u;
  for (int cell = 0; cell < page_cells; ++cell) {
    if (printable(page.cells[cell])) continue;
    if (u.listed < listed_unprintable_cells) u.cells[u.listed++] = cell;
    ++u.count;
  }
  return u;
}

namespace {

// The line below a picture that lists its unprintable cells, if it has
// any, and the blank line after the picture.
void print_unprintable_list(std::FILE* out, const decoded_page& page) {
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

// The picture of a page with unprintable cells in reverse video, whose rows
// are of many lengths: put together a line at a time.
void print_highlighted_picture(std::FILE* out, const char* file, long number,
                               const decoded_page& page, int record_size) {
  constexpr int frame_room = frame_lines * max_frame_line_bytes;
  static char frame[max_header_tail_bytes + 1 + frame_room];
  std::fputs(file, out);
  char* p = frame;
  p += put_header_tail(p, number, page, record_size);
  *p++ = '\n';
  for (int line = 0; line < frame_lines; ++line) p += frame_line(page, line, true, p);
  std::fwrite(frame, 1, static_cast<std::size_t>(p - frame), out);
  print_unprintable_list(out, page);
}

// A picture as it is written, but for its header and cells: the ruler, the
// edges, each row's label and edge and the blank line after the frame are
// put in once, and a page changes only its cells. The header goes right
// before the frame, so that the two are written from one buffer; a file's
// name too long for the room before the frame goes on its own.
constexpr int file_room = 4096;
constexpr int header_room = file_room + max_header_tail_bytes + 1;
constexpr int row_line_bytes = 4 + page_columns + 2;
constexpr int rows_at = header_room + static_cast<int>(sizeof frame_top.text);
constexpr int frame_end =
    rows_at + page_rows * row_line_bytes + static_cast<int>(sizeof frame_edge - 1);
struct picture_text {
  char text[frame_end + 1];
};
constexpr picture_text make_picture() {
  picture_text t{};
  int at = header_room;
  for (const char c : frame_top.text) t.text[at++] = c;
  for (int row = 0; row < page_rows; ++row) {
    for (const char c : row_label.text[row]) t.text[at++] = c;
    for (int column = 0; column < page_columns; ++column) t.text[at++] = ' ';
    t.text[at++] = '|';
    t.text[at++] = '\n';
  }
  for (const char* c = frame_edge; *c != '\0'; ++c) t.text[at++] = *c;
  t.text[at++] = '\n';
  return t;
}
picture_text picture = make_picture();
static_assert(sizeof picture.text == frame_end + 1, "the frame ends in the blank line");

}  // namespace

void print_page_picture(std::FILE* out, const char* file, long number, const decoded_page& page,
                        int record_size, bool highlight) {
  char* const frame = picture.text + header_room;
  // Most pages are printable throughout, and are copied row by row as they
  // are; the others have their cells marked, or highlighted apart.
  const bool marked = !copy_printable_rows(page.cells, page_rows, page_columns,
                                           picture.text + rows_at + 4, row_line_bytes);
  if (marked) [[unlikely]] {
    if (highlight) {
      print_highlighted_picture(out, file, number, page, record_size);
      return;
    }
    for (int row = 0; row < page_rows; ++row) {
      mark_unprintable(
          page.cells + static_cast<std::ptrdiff_t>(row) * page_columns,
          picture.text + rows_at + static_cast<std::ptrdiff_t>(row) * row_line_bytes + 4,
          page_columns, unprintable_mark);
    }
  }
  char tail[max_header_tail_bytes + 1];
  const int tail_size = put_header_tail(tail, number, page, record_size);
  tail[tail_size] = '\n';
  const std::size_t file_size = std::strlen(file);
  char* start = frame - tail_size - 1;
  std::memcpy(start, tail, static_cast<std::size_t>(tail_size) + 1);
  if (file_size <= file_room) {
    start -= file_size;
    put(start, file, file_size);
  } else {
    std::fputs(file, out);
  }
  // The blank line after the frame comes after the list of unprintable
  // cells on a page that has one.
  const char* const end = picture.text + frame_end + (marked ? 0 : 1);
  std::fwrite(start, 1, static_cast<std::size_t>(end - start), out);
  if (marked) print_unprintable_list(out, page);
}

}  // namespace vantlepack
