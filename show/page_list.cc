#include "show/page_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoding/escape.h"

namespace vantlepack {

namespace {

// The lines are held as entries, each a head and its bytes: a file's label,
// held once for the lines after it, or a line without its label, as
// ":N:  " and the quoted name, then the fields after the name and the line
// end.
struct entry_head {
  std::uint32_t front;  // a label's bytes, or those of ":N:  " and the quoted name
  std::uint16_t name;   // the quoted name's bytes, at the end of the front
  std::uint16_t back;   // the bytes after the name; 0 marks a label
};

struct held_lines {
  char* bytes;
  std::size_t size;
  std::size_t room;
  std::size_t label_at;  // of the label of the last line held, if any
  std::size_t label_size;
  bool labelled;
  int widest;  // quoted name
};

held_lines list;

int field_width() { return list.widest < least_name_field ? least_name_field : list.widest; }

void pad(std::FILE* out, int n) {
  for (; n > 0; --n) std::fputc(' ', out);
}

// Room for n more bytes; false when there is no memory for them.
bool make_room(std::size_t n) {
  if (list.room - list.size >= n) return true;
  constexpr std::size_t first_room = std::size_t{64} * 1024;
  std::size_t room = list.room < first_room ? first_room : list.room;
  while (room - list.size < n) room *= 2;
  void* grown = std::realloc(list.bytes, room);
  if (grown == nullptr) return false;
  list.bytes = static_cast<char*>(grown);
  list.room = room;
  return true;
}

void hold(const entry_head& h, const char* front, const char* back) {
  char* at = list.bytes + list.size;
  std::memcpy(at, &h, sizeof h);
  std::memcpy(at + sizeof h, front, h.front);
  std::memcpy(at + sizeof h + h.front, back, h.back);
  list.size += sizeof h + h.front + h.back;
}

}  // namespace

void start_page_list() {
  std::free(list.bytes);
  list = {};
}

void print_page_line(std::FILE* out, const shown_page& p) {
  const std::size_t label_size = std::strlen(p.label);
  char front[32 + max_name_bytes * max_escaped_bytes_per_byte];
  int n = std::snprintf(front, sizeof front, ":%ld:  \"", p.number);
  const int name_at = n - 1;
  n += static_cast<int>(escape_bytes(front + n, p.page->name,
                                     static_cast<std::size_t>(p.page->name_size), quotes::escaped));
  front[n++] = '"';
  const int name = n - name_at;
  char back[96];
  int m = p.offset >= 0
              ? std::snprintf(back, sizeof back, "  offset %9ld  %3d bytes", p.offset, p.size)
              : std::snprintf(back, sizeof back, "  line %9ld", p.line);
  if (p.warnings != 0) {
    m += std::snprintf(back + m, sizeof back - static_cast<std::size_t>(m), "  %ld warning%s",
                       p.warnings, p.warnings == 1 ? "" : "s");
  }
  back[m++] = '\n';
  if (name > list.widest) list.widest = name;
  const bool new_label = !list.labelled || list.label_size != label_size ||
                         std::memcmp(list.bytes + list.label_at, p.label, label_size) != 0;
  const entry_head label{static_cast<std::uint32_t>(label_size), 0, 0};
  const entry_head line{static_cast<std::uint32_t>(n), static_cast<std::uint16_t>(name),
                        static_cast<std::uint16_t>(m)};
  if (!make_room((new_label ? sizeof label + label_size : 0) + sizeof line + line.front +
                 line.back)) {
    // Written now, as wide as the names so far: the list stays whole.
    const int widest = list.widest;
    end_page_list(out);
    list.widest = widest;
    std::fwrite(p.label, 1, label_size, out);
    std::fwrite(front, 1, static_cast<std::size_t>(n), out);
    pad(out, field_width() - name);
    std::fwrite(back, 1, static_cast<std::size_t>(m), out);
    return;
  }
  if (new_label) {
    list.label_at = list.size + sizeof label;
    list.label_size = label_size;
    list.labelled = true;
    hold(label, p.label, "");
  }
  hold(line, front, back);
}

void end_page_list(std::FILE* out) {
  const int width = field_width();
  const char* label = "";
  std::size_t label_size = 0;
  for (std::size_t at = 0; at < list.size;) {
    entry_head h;
    std::memcpy(&h, list.bytes + at, sizeof h);
    const char* bytes = list.bytes + at + sizeof h;
    at += sizeof h + h.front + h.back;
    if (h.back == 0) {
      label = bytes;
      label_size = h.front;
      continue;
    }
    std::fwrite(label, 1, label_size, out);
    std::fwrite(bytes, 1, h.front, out);
    pad(out, width - h.name);
    std::fwrite(bytes + h.front, 1, h.back, out);
  }
  start_page_list();
}

}  // namespace vantlepack
