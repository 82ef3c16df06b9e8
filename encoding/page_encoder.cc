#include "encoding/page_encoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "encoding/line_reader.h"
#include "encoding/record_assembler.h"

namespace vantlepack {

namespace {

static_assert(literal_slack <= piece_slack, "a word may be copied in chunks from its piece");

constexpr unsigned char separator_mark = '`';

constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }

void print_name(std::FILE* messages, const unsigned char* name, int n) {
  static constexpr char prefix[] = "Vantle Page: ";
  constexpr int prefix_size = sizeof prefix - 1;
  // One write per message; printf would spend longer parsing its format.
  char text[prefix_size + max_piece_bytes + 2];
  std::memcpy(text, prefix, prefix_size);
  std::memcpy(text + prefix_size, name, static_cast<std::size_t>(n));
  text[prefix_size + n] = '.';
  text[prefix_size + n + 1] = '\n';
  std::fwrite(text, 1, static_cast<std::size_t>(prefix_size + n + 2), messages);
}

// One row of 39 cells: the piece's text up to its first CR, LF or NUL, then
// blanks. Columns 39 and 40 of a full piece are never used.
void add_row(record_assembler& a, const piece& p) {
  const int text = std::min(page_columns, std::countr_zero(p.stops | bit(p.size)));
  std::uint64_t words = ~p.blanks & (bit(text) - 1);
  int column = 0;
  while (words != 0) {
    const int first = std::countr_zero(words);
    const int stop = first + std::countr_zero(~(words >> first));
    count_blanks(a, first - column);
    append_literals(a, p.bytes + first, stop - first);
    words &= ~(bit(stop) - 1);
    column = stop;
  }
  count_blanks(a, page_columns - column);
}

}  // namespace

encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages) {
  line_reader reader{in};
  record_assembler a;
  bool have_name = false;
  int row_count = 0;

  for (piece p = next_piece(reader); p.size != 0; p = next_piece(reader)) {
    if (p.bytes[0] == separator_mark) {
      clear_blank_run(a);
      // A page that has written nothing yet goes on past a separator.
      if (!is_empty(a)) {
        if (!finish_record(a, out)) return encode_status::write_failed;
        have_name = false;
        row_count = 0;
      }
    } else if (!have_name) {
      const int n = std::countr_zero(p.blanks | p.stops | bit(p.size));
      print_name(messages, p.bytes, n);
      append_name(a, p.bytes, n);
      have_name = true;
    } else if (row_count >= page_rows) {
      std::fputs("Too many lines, ignored.\n", messages);
    } else {
      add_row(a, p);
      ++row_count;
    }
  }
  if (reader.failed) return encode_status::read_failed;
  if (!is_empty(a) && !finish_record(a, out)) return encode_status::write_failed;
  return encode_status::ok;
}

encode_status encode_pages(std::FILE* in, std::FILE* out) { return encode_pages(in, out, stdout); }

}  // namespace vantlepack
