#include "show/picture_row.h"

#include <algorithm>
#include <cstring>

#include "show/page_picture.h"

namespace vantlepack {

namespace {

constexpr int gap = 2;
// A header, the frame, and the list of unprintable cells wrapped: each of
// the listed cells takes at most 10 columns, and the count of the rest 14.
constexpr int max_list_lines = 4;
constexpr int max_slot_lines = 1 + frame_lines + max_list_lines;

struct picture_slot {
  char lines[max_slot_lines][max_frame_line_bytes];
  int sizes[max_slot_lines];  // bytes of each line, its line end left out
  int count;
};

struct picture_rows {
  int columns;
  bool highlight;
  int held;
  picture_slot slots[max_pictures_a_row];
};

picture_rows rows;

// Adds `text` to the slot as a line of its own, cut to picture_width.
void add_line(picture_slot& s, const char* text, std::size_t n) {
  if (n > static_cast<std::size_t>(picture_width)) n = picture_width;
  std::memcpy(s.lines[s.count], text, n);
  s.sizes[s.count++] = static_cast<int>(n);
}

void fill_slot(picture_slot& s, const char* file, long number, const decoded_page& page,
               int record_size) {
  s.count = 0;
  // The header is cut to the picture's width: a long name or file name
  // would push the pictures beside it out of line.
  char header[picture_width + max_header_tail_bytes];
  const std::size_t file_bytes = std::min<std::size_t>(std::strlen(file), picture_width);
  std::copy_n(file, file_bytes, header);  // a line of bytes, no C string
  const int tail = put_header_tail(header + file_bytes, number, page, record_size);
  add_line(s, header, file_bytes + static_cast<std::size_t>(tail));
  for (int line = 0; line < frame_lines; ++line) {
    char* out = s.lines[s.count];
    s.sizes[s.count++] = frame_line(page, line, rows.highlight, out) - 1;
  }
  const unprintable_cells u = find_unprintable(page);
  if (u.count == 0) return;
  // "    unprintable:" and then the cells, wrapped to the picture's width.
  char line[picture_width + 1];
  int used = std::snprintf(line, sizeof line, "    unprintable:");
  char item[32];
  for (int i = 0; i <= u.listed; ++i) {
    int k = 0;
    if (i < u.listed) {
      const int cell = u.cells[i];
      k = std::snprintf(item, sizeof item, " %d:%d 0x%02X", cell / page_columns + 1,
                        cell % page_columns + 1, page.cells[cell]);
    } else if (u.count > u.listed) {
      k = std::snprintf(item, sizeof item, " and %d more", u.count - u.listed);
    }
    if (k == 0) break;
    if (used + k > picture_width && s.count < max_slot_lines) {
      add_line(s, line, static_cast<std::size_t>(used));
      used = std::snprintf(line, sizeof line, "    ");
      // The item's own leading blank is the indent's.
      std::memmove(item, item + 1, static_cast<std::size_t>(k));
      --k;
    }
    std::memcpy(line + used, item, static_cast<std::size_t>(k));
    used += k;
  }
  if (s.count < max_slot_lines) add_line(s, line, static_cast<std::size_t>(used));
}

// The columns that a line shows, highlighting left out.
int visible_width(const char* text, int n) {
  int width = 0;
  for (int i = 0; i < n; ++i) {
    if (text[i] == '\x1b') {
      while (i < n && text[i] != 'm') ++i;
      continue;
    }
    ++width;
  }
  return width;
}

void write_row(std::FILE* out) {
  int height = 0;
  for (int j = 0; j < rows.held; ++j) height = std::max(height, rows.slots[j].count);
  static char line[max_pictures_a_row * (max_frame_line_bytes + gap) + 1];
  for (int i = 0; i < height; ++i) {
    int size = 0;
    int end = 0;  // after the last byte that is not a padding blank
    for (int j = 0; j < rows.held; ++j) {
      const picture_slot& s = rows.slots[j];
      if (j != 0) {
        std::memset(line + size, ' ', gap);
        size += gap;
      }
      if (i < s.count) {
        std::memcpy(line + size, s.lines[i], static_cast<std::size_t>(s.sizes[i]));
        size += s.sizes[i];
        end = size;
        const int pad = picture_width - visible_width(s.lines[i], s.sizes[i]);
        if (pad > 0) {
          std::memset(line + size, ' ', static_cast<std::size_t>(pad));
          size += pad;
        }
      } else {
        std::memset(line + size, ' ', picture_width);
        size += picture_width;
      }
    }
    line[end] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(end) + 1, out);
  }
  std::fputc('\n', out);
  rows.held = 0;
}

}  // namespace

int pictures_that_fit(int width) {
  // The first picture takes its width alone, each further one a gap more:
  // counted so that no width, however large, overflows.
  if (width < picture_width) return 1;
  const int n = 1 + (width - picture_width) / (picture_width + gap);
  return n > max_pictures_a_row ? max_pictures_a_row : n;
}

void start_picture_rows(int columns, bool highlight) {
  rows.columns = columns;
  rows.highlight = highlight;
  rows.held = 0;
}

void add_picture(std::FILE* out, const char* file, long number, const decoded_page& page,
                 int record_size) {
  if (rows.columns <= 1) {
    print_page_picture(out, file, number, page, record_size, rows.highlight);
    return;
  }
  fill_slot(rows.slots[rows.held++], file, number, page, record_size);
  if (rows.held == rows.columns) write_row(out);
}

void end_picture_row(std::FILE* out) {
  if (rows.held != 0) write_row(out);
}

}  // namespace vantlepack
