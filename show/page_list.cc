#include "show/page_list.h"

#include <cstring>

#include "encoding/escape.h"

namespace vantlepack {

namespace {

// The quoted name of a longest plain name, 41 bytes and two quotes, and a
// blank: longer escaped names push the fields after them along.
constexpr int name_field = 2 + max_name_bytes + 1;

}  // namespace

void print_page_line(std::FILE* out, const shown_page& p) {
  char name[2 + max_name_bytes * max_escaped_bytes_per_byte + 1];
  std::size_t n = 0;
  name[n++] = '"';
  n += escape_bytes(name + n, p.page->name, static_cast<std::size_t>(p.page->name_size),
                    quotes::escaped);
  name[n++] = '"';
  name[n] = '\0';
  std::fprintf(out, "%s:%ld:  %-*s", p.label, p.number, name_field, name);
  if (p.offset >= 0) {
    std::fprintf(out, "  offset %9ld  %3d bytes", p.offset, p.size);
  } else {
    std::fprintf(out, "  line %9ld", p.line);
  }
  if (p.warnings != 0) {
    std::fprintf(out, "  %ld warning%s", p.warnings, p.warnings == 1 ? "" : "s");
  }
  std::fputc('\n', out);
}

}  // namespace vantlepack
