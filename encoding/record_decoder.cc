#include "encoding/record_decoder.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "encoding/byte_classes.h"
#include "encoding/coding.h"
#include "encoding/stream_io.h"

namespace vantlepack {

namespace {

constexpr int min_record_bytes = 4;                       // framing and one name or body byte
constexpr int last_name_offset = 2 + max_name_bytes - 1;  // 42
constexpr unsigned char name_mark = 0x80;
constexpr unsigned char first_run_byte = 0x81;
constexpr unsigned char last_run_byte = 0xFE;
static_assert(last_run_byte - 0x80 == longest_run, "0xFE stands for the longest run");
// The reader reads no more than a length in range says, so its buffer holds
// any record it reads.
static_assert(sizeof(record_reader::record) >= max_record_bytes, "a record fits the reader");

// Reads up to n bytes into `dst`; returns how many came. Short only at the
// end of the stream or on an error, which ferror tells apart.
int read_bytes(std::FILE* in, unsigned char* dst, int n) {
  return static_cast<int>(read_fully(in, dst, static_cast<std::size_t>(n)));
}

// The bytes that a page source is commonly made of.
bool is_text_byte(unsigned char b) {
  return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\r' || b == '\n';
}

bool all_text(const unsigned char* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    if (!is_text_byte(bytes[i])) return false;
  }
  return true;
}

}  // namespace

bool frame_is_sound(record_damage d) {
  return d == record_damage::end_byte_in_body || d == record_damage::too_many_cells;
}

const char* describe(record_damage d) {
  switch (d) {
    case record_damage::none:
      return "no damage";
    case record_damage::length_below_minimum:
      return "record length below 4";
    case record_damage::length_above_maximum:
      return "record length above 980";
    case record_damage::past_end_of_file:
      return "record runs past the end of the file";
    case record_damage::no_end_byte:
      return "no end byte where the record length says";
    case record_damage::end_byte_in_body:
      return "end byte inside the body";
    case record_damage::too_many_cells:
      return "more than 936 cells";
  }
  return "unknown damage";
}

record_damage decode_record(const unsigned char* record, int size, decoded_page& page) {
  page.name_size = 0;
  page.cells_written = 0;
  page.fault_at = 0;
  std::memset(page.cells, blank, sizeof page.cells);

  const int length = decode_fixed16(record);
  if (length < min_record_bytes) return record_damage::length_below_minimum;
  if (length > max_record_bytes) return record_damage::length_above_maximum;
  if (size < length) return record_damage::past_end_of_file;
  const int end = length - 1;
  if (record[end] != end_byte) {
    page.fault_at = end;
    return record_damage::no_end_byte;
  }

  // The name is whatever comes before the first marked byte that a name could
  // end in; with none, the body starts right after the length.
  const int name_limit = end - 1 < last_name_offset ? end - 1 : last_name_offset;
  int body = 2;
  for (int i = 2; i <= name_limit; ++i) {
    if ((record[i] & name_mark) != 0) {
      page.name_size = i - 1;
      std::memcpy(page.name, record + 2, static_cast<std::size_t>(page.name_size));
      page.name[page.name_size - 1] &= static_cast<unsigned char>(~name_mark);
      body = i + 1;
      break;
    }
  }

  int cell = 0;
  for (int i = body; i < end;) {
    // Text is literals and single blanks (0x81) between them, the most of
    // any body: taken eight bytes at a time, each 0x81 turned into a blank,
    // as long as no other byte with bit 7 set comes and the page has room.
    while (i + 8 <= end && cell + 8 <= page_cells) {
      std::uint64_t w = load_word(record + i);
      const std::uint64_t single = bytes_equal(w, first_run_byte);
      if ((w & high_bits_of_bytes & ~single) != 0) break;
      w ^= (single >> 7) * (first_run_byte ^ blank);
      store_word(page.cells + cell, w);
      // The last literal of the eight, if any: a single blank is no literal.
      const std::uint64_t literals = ~single & high_bits_of_bytes;
      if (literals != 0) page.cells_written = cell + (63 - std::countl_zero(literals)) / 8 + 1;
      i += 8;
      cell += 8;
    }
    if (i == end) break;
    const unsigned char b = record[i];
    if (b == end_byte) {
      page.fault_at = i;
      return record_damage::end_byte_in_body;
    }
    if (b >= first_run_byte) {
      cell += b - 0x80;
      if (cell > page_cells) {
        page.fault_at = i;
        return record_damage::too_many_cells;
      }
    } else {
      // A literal: any other byte, 0x80 among them, though its bit 7 is set.
      if (cell == page_cells) {
        page.fault_at = i;
        return record_damage::too_many_cells;
      }
      page.cells[cell++] = b;
      page.cells_written = cell;
    }
    ++i;
  }
  return record_damage::none;
}

void start_record_reader(record_reader& r, std::FILE* in) {
  r.in = in;
  r.offset = 0;
  r.size = 0;
  r.length = -1;
  r.lead_size = 0;
}

void start_record_reader(record_reader& r, std::FILE* in, const unsigned char* first, int n) {
  start_record_reader(r, in);
  if (n > 0) std::memcpy(r.lead, first, static_cast<std::size_t>(n));
  r.lead_size = n;
}

read_result read_record(record_reader& r, decoded_page& page, record_damage& damage) {
  r.offset += r.size;
  r.size = 0;
  r.length = -1;
  damage = record_damage::none;

  // The bytes read ahead are the first record's first bytes.
  int got = r.lead_size;
  std::memcpy(r.record, r.lead, static_cast<std::size_t>(got));
  r.lead_size = 0;
  got += read_bytes(r.in, r.record + got, 2 - got);
  if (got < 2 && std::ferror(r.in) != 0) return read_result::failed;
  if (got == 0) return read_result::end;
  r.size = got;
  if (got == 1) {
    page.name_size = 0;
    page.cells_written = 0;
    page.fault_at = 0;
    damage = record_damage::past_end_of_file;
    return read_result::broken;
  }

  r.length = decode_fixed16(r.record);
  // An out-of-range length is damage whatever follows: read no further.
  if (r.length >= min_record_bytes && r.length <= max_record_bytes) {
    r.size += read_bytes(r.in, r.record + 2, r.length - 2);
    if (r.size < r.length && std::ferror(r.in) != 0) return read_result::failed;
  }
  damage = decode_record(r.record, r.size, page);
  if (damage == record_damage::none) return read_result::page;
  return frame_is_sound(damage) ? read_result::damaged : read_result::broken;
}

bool starts_as_text(record_reader& r) {
  if (r.offset != 0) return false;
  const int taken = r.size < text_probe_bytes ? r.size : text_probe_bytes;
  if (!all_text(r.record, taken)) return false;
  // The reader took the file's first r.size bytes and no more; the rest is
  // read only once those may still be text.
  unsigned char rest[text_probe_bytes];
  return all_text(rest, read_bytes(r.in, rest, text_probe_bytes - taken));
}

}  // namespace vantlepack
