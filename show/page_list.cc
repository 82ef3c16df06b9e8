#include "show/page_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoding/escape.h"

namespace vantlepack {

namespace {

// Each line held is a head and the bytes of its parts: "FILE:N:  " and the
// quoted name, then the fields after the name, its line end included.
struct line_head {
  std::uint32_t front;  // "FILE:N:  " and the quoted name
  std::uint32_t name;   // of which the quoted name
  std::uint32_t back;
};

struct held_lines {
  char* bytes;
  std::size_t size;
  std::size_t room;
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

}  // namespace

void print_page_line(std::FILE* out, const shown_page& p) {
  // The label may be long; the rest is short.
  const std::size_t label_size = std::strlen(p.label);
  char front[24 + 4 + 2 + max_name_bytes * max_escaped_bytes_per_byte];
  int n = std::snprintf(front, sizeof front, ":%ld:  \"", p.number);
  n += static_cast<int>(escape_bytes(front + n, p.page->name,
                                     static_cast<std::size_t>(p.page->name_size), quotes::escaped));
  front[n++] = '"';
  const int name = n - static_cast<int>(std::strchr(front, '"') - front);
  char back[96];
  int m = p.offset >= 0
              ? std::snprintf(back, sizeof back, "  offset %9ld  %3d bytes", p.offset, p.size)
              : std::snprintf(back, sizeof back, "  line %9ld", p.line);
  if (p.warnings != 0) {
    m += std::snprintf(back + m, sizeof back - static_cast<std::size_t>(m), "  %ld warning%s",
                       p.warnings, p.warnings == 1 ? "" : "s");
  }
  back[m++] = '\n';
  const line_head h{static_cast<std::uint32_t>(label_size + static_cast<std::size_t>(n)),
                    static_cast<std::uint32_t>(name), static_cast<std::uint32_t>(m)};
  if (name > list.widest) list.widest = name;
  if (!make_room(sizeof h + h.front + h.back)) {
    // Written now, as wide as the names so far: the list stays whole.
    end_page_list(out);
    std::fwrite(p.label, 1, label_size, out);
    std::fwrite(front, 1, static_cast<std::size_t>(n), out);
    pad(out, field_width() - name);
    std::fwrite(back, 1, static_cast<std::size_t>(m), out);
    return;
  }
  char* at = list.bytes + list.size;
  std::memcpy(at, &h, sizeof h);
  at += sizeof h;
  std::memcpy(at, p.label, label_size);
  std::memcpy(at + label_size, front, static_cast<std::size_t>(n));
  std::memcpy(at + h.front, back, static_cast<std::size_t>(m));
  list.size += sizeof h + h.front + h.back;
}

void end_page_list(std::FILE* out) {
  const int width = field_width();
  for (std::size_t at = 0; at < list.size;) {
    line_head h;
    std::memcpy(&h, list.bytes + at, sizeof h);
    at += sizeof h;
    std::fwrite(list.bytes + at, 1, h.front, out);
    pad(out, width - static_cast<int>(h.name));
    std::fwrite(list.bytes + at + h.front, 1, h.back, out);
    at += h.front + h.back;
  }
  list.size = 0;
}

}  // namespace vantlepack
