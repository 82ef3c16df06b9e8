#include "encoding/page_encoder.h"

#include "encoding/record_assembler.h"

namespace vantlepack {

namespace {

constexpr int max_read_bytes = 41;
constexpr unsigned char separator_mark = '`';

// Bytes that end a name, and (but for the space) the text of a body line.
bool ends_name(unsigned char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; }
bool ends_text(unsigned char c) { return c == '\r' || c == '\n' || c == '\0'; }

}  // namespace

encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages) {
  record_assembler a;
  // A read fills at most 41 bytes and a terminator; the spare byte keeps the
  // column loop inside the buffer whatever it finds.
  char line[max_read_bytes + 2];
  bool have_name = false;
  int row_count = 0;

  // fgets yields nothing only at the end of the input or on a read error.
  while (std::fgets(line, max_read_bytes + 1, in) != nullptr) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line);
    if (bytes[0] == separator_mark) {
      clear_blank_run(a);
      if (!is_empty(a)) {
        if (!finish_record(a, out)) return encode_status::write_failed;
        have_name = false;
        row_count = 0;
      }
    } else if (!have_name) {
      int n = 0;
      while (!ends_name(bytes[n])) ++n;
      std::fprintf(messages, "Vantle Page: %.*s.\n", n, line);
      append_name(a, bytes, n);
      have_name = true;
    } else if (row_count >= page_rows) {
      std::fputs("Too many lines, ignored.\n", messages);
    } else {
      int column = 0;
      for (; column < page_columns && !ends_text(bytes[column]); ++column) {
        if (bytes[column] == blank) {
          count_blank(a);
        } else {
          append_literal(a, bytes[column]);
        }
      }
      for (; column < page_columns; ++column) count_blank(a);
      ++row_count;
    }
  }
  if (std::ferror(in)) return encode_status::read_failed;
  if (!is_empty(a) && !finish_record(a, out)) return encode_status::write_failed;
  return encode_status::ok;
}

encode_status encode_pages(std::FILE* in, std::FILE* out) { return encode_pages(in, out, stdout); }

}  // namespace vantlepack
