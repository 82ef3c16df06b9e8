#include "encoding/record_decoder.h"

#include <sys/stat.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/byte_classes.h"
#include "encoding/coding.h"
#include "encoding/stream_io.h"

namespace vantlepack {

namespace {

constexpr int last_name_offset = 2 + max_name_bytes - 1;  // 42
static_assert(last_run_byte - run_byte_base == longest_run, "0xFE stands for the longest run");

// Reads up to n bytes into `dst`; returns how many came. Short only at the
// end of the stream or on an error, which ferror tells apart.
int read_bytes(std::FILE* in, unsigned char* dst, int n) {
  return static_cast<int>(read_fully(in, dst, static_cast<std::size_t>(n)));
}

// The bytes that a page source is commonly made of.
bool is_text_byte(unsigned char b) { return printable(b) || b == '\t' || b == '\r' || b == '\n'; }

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

namespace {

// Where the name ends: the offset of the first byte with bit 7 set from
// offset 2 to `last`, or 0 when there is none.
int name_mark_at(const unsigned char* record, int last) {
  const int n = last - 1;
  const int at = first_marked_byte(record + 2, n);
  return at == n ? 0 : 2 + at;
}

// The cells up to and including the last literal of the body's bytes from
// record[body] up to record[i], which decoded to `cell` cells: those of the
// run bytes that end them are none.
int literal_extent(const unsigned char* record, int body, int i, int cell) {
  for (; i > body && record[i - 1] >= first_run_byte; --i) cell -= record[i - 1] - run_byte_base;
  return cell;
}

// Decodes the body, record[i] up to the end byte at record[end], into the
// cells from 0 on, which are blank; returns none or the first damage, and
// notes the extent of the literals.
record_damage decode_body(const unsigned char* record, const int body, const int end,
                          decoded_page& page) {
  int cell = 0;
  int i = body;
  record_damage damage = record_damage::none;
  while (i < end) {
    // Text is mostly literals and single blanks between them, taken a
    // stretch at a time while the record and the page have room for one
    // and the blanks that take_stretch writes after it.
    // A stretch leaves blank the cells after it, which a run that follows
    // may stand for; the others are blank still.
    if (end - i >= stretch_bytes && cell <= page_cells - stretch_bytes) {
      const int taken = take_stretch(record + i, page.cells + cell);
      i += taken;
      cell += taken;
      if (taken == stretch_bytes) continue;
    }
    const unsigned char b = record[i];
    if (b == end_byte) {
      page.fault_at = i;
      damage = record_damage::end_byte_in_body;
      break;
    }
    if (b >= first_run_byte) {
      const int run = b - run_byte_base;
      if (run > page_cells - cell) {
        page.fault_at = i;
        damage = record_damage::too_many_cells;
        break;
      }
      cell += run;
    } else {
      // A literal: any other byte, 0x80 among them, though its bit 7 is set.
      if (cell == page_cells) {
        page.fault_at = i;
        damage = record_damage::too_many_cells;
        break;
      }
      page.cells[cell++] = b;
    }
    ++i;
  }
  page.cells_written = literal_extent(record, body, i, cell);
  return damage;
}

// Makes every cell blank.
void blank_page(decoded_page& page) { blank_cells(page.cells, page_cells); }

// The most words of the bit masks of a body, end byte included.
constexpr int body_words = (max_record_bytes + 63) / 64;
// The bytes after a record's end byte that a sound body's decoding reads:
// the rest of its last mask word, and of the literals stored whole after it.
constexpr int body_reach = 64 - 1;

// put_literals' whole stores past the literals, and take_stretch's, which
// the decoding calls while a stretch's cells are on the page.
static_assert(literal_chunk_bytes <= decoded_cells_slack && stretch_bytes <= decoded_cells_slack,
              "the whole stores past a page's last cell stay within its slack");
static_assert(literal_chunk_bytes - 1 <= body_reach, "a chunk reads within the reach");

// The bytes at a sound body's end that its decoding reads from a copy when
// nothing past the record may be read: whole mask words of it, so that the
// stops of the words before are found in the record itself.
constexpr int tail_bytes = 128;

// Where a sound body's bytes are read: the body itself, and, when the record
// may not be read past its end, a copy of its bytes from `tail_from` (a
// multiple of 64) on, followed by body_reach bytes of zeros, for the reads
// that would go past it.
struct body_bytes {
  const unsigned char* body;
  const unsigned char* tail;  // body[tail_from] as tail[0]
  int tail_from;
};

// Stores the n literals at body[from] on at `cells`, as put_literals does,
// reading the bytes past the body's n_body from the tail copy.
void put_body_literals(const body_bytes& b, int n_body, int from, int n, unsigned char* cells) {
  // put_literals reads whole chunks, the last of them up to a chunk past the n.
  if (from + n + literal_chunk_bytes <= n_body) {
    put_literals(b.body + from, n, cells);
    return;
  }
  if (from >= b.tail_from) {
    put_literals(b.tail + (from - b.tail_from), n, cells);
    return;
  }
  // A stretch that starts before the copy and ends within a chunk of the
  // body's end is longer than the copy but for a chunk: its whole chunks up
  // to the copy come from the body, and the rest, which its stores go on
  // with, from the copy.
  const int first = (b.tail_from - from + literal_chunk_bytes - 1) & ~(literal_chunk_bytes - 1);
  put_literals(b.body + from, first, cells);
  put_literals(b.tail + (from + first - b.tail_from), n - first, cells + first);
}

// Decodes a body as decode_body does, when it is sound: its stops found
// first, all at once, and then the literals between them stored and the
// runs they make counted, with no test of each byte. Returns false, with
// the cells changed, when the body is damaged, for decode_body to tell how.
// Reads up to body_reach bytes past the end byte, unless `exact`, when the
// bytes past it that it would read come from b.tail.
template <bool exact>
bool decode_sound_body(const unsigned char* record, const int body, const int end,
                       const body_bytes& b, decoded_page& page) {
  std::uint64_t stops[body_words];
  const unsigned char* bytes = b.body;
  const int n = end - body + 1;
  if constexpr (exact) {
    // The words within the body from the body, the rest from the copy.
    const int whole = n / 64 * 64;
    find_stops(bytes, whole, stops);
    for (int w = whole / 64; w * 64 < n; ++w) {
      find_stops(b.tail + (w * 64 - b.tail_from), 1, stops + w);
    }
  } else {
    find_stops(bytes, n, stops);
  }
  int cell = 0;
  int from = 0;
  // The end byte is a stop: the walk ends there, before the bits past it.
  // Each stop tests the cells once, before its literals are stored: the
  // cells of the run before them are counted in, and the end byte, the last
  // stop, tests those of the last run.
  for (int w = 0;; ++w) {
    for (std::uint64_t m = stops[w]; m != 0; m &= m - 1) {
      const int at = w * 64 + std::countr_zero(m);
      const int literals = at - from;
      if (cell + literals > page_cells) return false;
      if constexpr (exact) {
        put_body_literals(b, n, from, literals, page.cells + cell);
      } else {
        put_literals(bytes + from, literals, page.cells + cell);
      }
      cell += literals;
      const unsigned char c = bytes[at];
      if (c == end_byte) {
        if (at != n - 1) return false;
        page.cells_written = literal_extent(record, body, end, cell);
        return true;
      }
      cell += c - run_byte_base;
      from = at + 1;
    }
  }
}

// Copies the n bytes at `from` to `to` in pieces of 16 bytes, the last one
// overlapping the one before it: a copy of a size that the compiler cannot
// tell is made a string instruction, which costs more to start than these
// few stores. The empty statement keeps the loop from being made one.
void copy_tail(unsigned char* to, const unsigned char* from, int n) {
  constexpr int piece = 16;
  if (n < piece) {
    std::memcpy(to, from, static_cast<std::size_t>(n));
    return;
  }
  for (int at = 0; at < n - piece; at += piece) {
    std::memcpy(to + at, from + at, piece);
    asm("" : : "r"(to) : "memory");
  }
  std::memcpy(to + n - piece, from + n - piece, piece);
}

record_damage decode_framed(const unsigned char* record, int size, int readable,
                            decoded_page& page) {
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
  const int mark = name_mark_at(record, end - 1 < last_name_offset ? end - 1 : last_name_offset);
  int body = 2;
  if (mark != 0) {
    page.name_size = mark - 1;
    std::memcpy(page.name, record + 2, static_cast<std::size_t>(page.name_size));
    page.name[page.name_size - 1] &= static_cast<unsigned char>(~name_mark);
    body = mark + 1;
  }
  // A sound body is decoded with whole reads past its end byte, within the
  // bytes at hand, or within a copy when there are too few of them; any
  // other is decoded again byte by byte, for where its damage lies.
  if (readable - length >= body_reach) {
    if (decode_sound_body<false>(record, body, end, {record + body, nullptr, 0}, page)) {
      return record_damage::none;
    }
  } else {
    // The body's last whole mask words and the bytes past them, copied.
    const int n = length - body;
    const int tail_from = n > tail_bytes ? (n - tail_bytes) / 64 * 64 : 0;
    alignas(16) unsigned char tail[tail_bytes + 64 + body_reach];
    copy_tail(tail, record + body + tail_from, n - tail_from);
    // Read, though they change nothing decoded: set, as every byte read is.
    std::memset(tail + (n - tail_from), 0, body_reach);
    if (decode_sound_body<true>(record, body, end, {record + body, tail, tail_from}, page)) {
      return record_damage::none;
    }
  }
  blank_page(page);
  return decode_body(record, body, end, page);
}

}  // namespace

record_damage decode_record(const unsigned char* record, int size, int readable,
                            decoded_page& page) {
  page.name_size = 0;
  page.cells_written = 0;
  page.fault_at = 0;
  blank_page(page);
  return decode_framed(record, size, readable, page);
}

record_damage decode_record(const unsigned char* record, int size, decoded_page& page) {
  // No byte past the record's length is read.
  const int length = decode_fixed16(record);
  return decode_record(record, size, size < length ? size : length, page);
}

void start_record_reader(record_reader& r, std::FILE* in) {
  r.in = in;
  struct stat st;
  const int fd = fileno(in);
  // A memory stream has no descriptor, and never waits either.
  r.whole_blocks = fd < 0 || (fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
  r.offset = 0;
  r.record = r.block;
  r.size = 0;
  r.length = -1;
  r.pos = 0;
  r.end = 0;
  r.at_end = false;
  r.failed = false;
  r.fills = 0;
}

void start_record_reader(record_reader& r, std::FILE* in, const unsigned char* first, int n) {
  start_record_reader(r, in);
  if (n > 0) std::memcpy(r.block, first, static_cast<std::size_t>(n));
  r.end = n;
}

namespace {

// Makes at least n bytes from r.pos readable in the block, unless the
// stream ends or fails first: moves the bytes not yet taken to its front,
// then reads the rest of the block, or for a stream that may wait, the
// bytes missing and no more. Returns the bytes at hand from r.pos.
int fill_block(record_reader& r, int n);

inline int have_bytes(record_reader& r, int n) {
  // Mostly the block holds them: that test is made where the bytes are wanted.
  if (r.end - r.pos >= n || r.at_end) return r.end - r.pos;
  return fill_block(r, n);
}

// have_bytes when the bytes at hand are too few.
[[gnu::noinline]] int fill_block(record_reader& r, int n) {
  const int rest = r.end - r.pos;
  if (r.pos != 0) std::memmove(r.block, r.block + r.pos, static_cast<std::size_t>(rest));
  r.pos = 0;
  r.end = rest;
  // The first read takes what is needed alone: a stream that cannot be
  // read may fail a large first read as if it had ended.
  const int want = r.whole_blocks && r.fills != 0 ? record_block_bytes - rest : n - rest;
  const int got = read_bytes(r.in, r.block + rest, want);
  ++r.fills;
  r.end += got;
  if (got < want) {
    r.at_end = true;
    r.failed = std::ferror(r.in) != 0;
  }
  return r.end - r.pos;
}

}  // namespace

read_result read_record(record_reader& r, decoded_page& page, record_damage& damage) {
  r.offset += r.size;
  r.pos += r.size;
  r.size = 0;
  r.length = -1;
  damage = record_damage::none;

  int got = have_bytes(r, 2);
  if (got < 2 && r.failed) return read_result::failed;
  if (got == 0) return read_result::end;
  r.record = r.block + r.pos;
  if (got == 1) {
    r.size = 1;
    page.name_size = 0;
    page.cells_written = 0;
    page.fault_at = 0;
    damage = record_damage::past_end_of_file;
    return read_result::broken;
  }

  r.length = decode_fixed16(r.record);
  r.size = 2;
  // An out-of-range length is damage whatever follows: read no further.
  if (r.length >= min_record_bytes && r.length <= max_record_bytes) {
    got = have_bytes(r, r.length);
    r.record = r.block + r.pos;
    r.size = got < r.length ? got : r.length;
    if (r.size < r.length && r.failed) return read_result::failed;
  }
  // The bytes after the record that the block holds, or its slack, are at
  // hand for the decoder's whole reads.
  damage = decode_record(r.record, r.end - r.pos, r.end - r.pos + record_block_slack, page);
  if (damage == record_damage::none) return read_result::page;
  return frame_is_sound(damage) ? read_result::damaged : read_result::broken;
}

bool starts_as_text(record_reader& r) {
  if (r.offset != 0) return false;
  const int taken = r.size < text_probe_bytes ? r.size : text_probe_bytes;
  if (!all_text(r.record, taken)) return false;
  // The bytes past those are read only once those may still be text.
  const int n = have_bytes(r, text_probe_bytes);
  return all_text(r.block + r.pos, n < text_probe_bytes ? n : text_probe_bytes);
}

}  // namespace vantlepack
