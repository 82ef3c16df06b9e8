// The conversion of encode_pages itself, for the two files that make it:
// page_encoder.cc, in buffers in static storage, for the programs, and
// page_encoder_buffers.cc, in buffers that the caller provides, for the
// library. Each file has its own copy of every step, in an unnamed
// namespace, so that each is optimised as the only one: the programs' copy
// addresses its buffers where they lie, as it did when it was the only one,
// and is linked alone, as nothing of the programs calls the other.
// Include it in no other file.
#ifndef VANTLEPACK_ENCODING_PAGE_CONVERSION_H_
#define VANTLEPACK_ENCODING_PAGE_CONVERSION_H_

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "encoding/escape.h"
#include "encoding/line_reader.h"
#include "encoding/page_encoder.h"
#include "encoding/page_rows.h"
#include "encoding/readback.h"
#include "encoding/record_assembler.h"

namespace vantlepack {
// Each including file has a copy of its own, of internal linkage, as meant.
// NOLINTBEGIN(misc-definitions-in-headers)
namespace {

constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }

void flush_messages(message_buffer& m) {
  if (m.stream != nullptr) std::fwrite(m.text, 1, static_cast<std::size_t>(m.used), m.stream);
  m.used = 0;
}

// Passes the messages gathered so far on, and on out of the stream.
void push_messages(message_buffer& m) {
  flush_messages(m);
  if (m.stream != nullptr) std::fflush(m.stream);
}

// Makes room for a message of n bytes.
void start_message(message_buffer& m, int n) {
  if (m.used + n > static_cast<int>(sizeof m.text)) flush_messages(m);
}

void add_to_message(message_buffer& m, const void* bytes, int n) {
  std::memcpy(m.text + m.used, bytes, static_cast<std::size_t>(n));
  m.used += n;
}

void flush_records(record_block& b) {
  const auto n = static_cast<std::size_t>(b.used);
  b.written = std::fwrite(b.bytes, 1, n, b.stream) == n && b.written;
  b.used = 0;
}

// Closes the record and adds it to the block. The block leaves whole, a
// record that does not fit split across it and the next, so that every
// write but the last is of a whole block, which the page cache takes best.
constexpr int short_record_bytes = 64;
// Of which the first copy, all that the shortest records need.
constexpr int first_record_copy_bytes = 16;
static_assert(short_record_bytes <= record_buffer_bytes, "a fixed copy reads within the record");

// The rest of add_record, for a record that does not fit the fixed copy.
[[gnu::noinline]] void add_long_record(record_block& b, const record_assembler& a, int length) {
  const int room = static_cast<int>(sizeof b.bytes) - b.used;
  if (length < room) {
    std::memcpy(b.bytes + b.used, a.record, static_cast<std::size_t>(length));
    b.used += length;
    return;
  }
  std::memcpy(b.bytes + b.used, a.record, static_cast<std::size_t>(room));
  b.used += room;
  flush_records(b);
  std::memcpy(b.bytes, a.record + room, static_cast<std::size_t>(length - room));
  b.used = length - room;
}

// Returns the record's length.
inline int add_record(record_block& b, record_assembler& a) {
  ++b.count;
  // A short record, as most of a file of short pages are, is moved in one
  // fixed copy, which needs no call; the bytes past it are written over next.
  // The position is held apart, as a store of bytes may change it for all
  // the compiler knows.
  const int used = b.used;
  const int length = a.write_pos + 1;
  if (length <= short_record_bytes &&
      2 + short_record_bytes < static_cast<int>(sizeof b.bytes) - used) [[likely]] {
    // The name and the cells are read before the length and the end byte
    // are stored, and from the name's own place on, so that each read finds
    // the bytes that the name's copy has just stored, whole, as the
    // processor passes them on best.
    unsigned char* to = b.bytes + used;
    std::memcpy(to + 2, a.record + 2, first_record_copy_bytes);
    if (length > 2 + first_record_copy_bytes) {
      std::memcpy(to + 2 + first_record_copy_bytes, a.record + 2 + first_record_copy_bytes,
                  short_record_bytes - first_record_copy_bytes);
    }
    close_record(a);
    encode_fixed16(to, static_cast<std::uint16_t>(length));
    to[length - 1] = end_byte;
    b.used = used + length;
    return length;
  }
  close_record(a);
  add_long_record(b, a, length);
  return length;
}

constexpr char page_prefix[] = "Vantle Page: ";
constexpr int page_prefix_size = sizeof page_prefix - 1;
struct padded_prefix {
  char text[16];
};
constexpr padded_prefix page_prefix_padded = {"Vantle Page: "};
// The message's end, a text of its own and no string.
constexpr char page_suffix[] = {'.', '\n'};
static_assert(page_prefix_size <= static_cast<int>(sizeof page_prefix_padded.text) &&
                  sizeof page_prefix_padded.text <= page_prefix_size + name_copy_bytes,
              "the padded prefix holds the prefix, and its tail is written over by the name");
constexpr char too_many_lines[] = "Too many lines, ignored.\n";
constexpr int too_many_lines_size = sizeof too_many_lines - 1;

static_assert(name_copy_bytes <= piece_slack + 1,
              "a name's fixed copy reads within its piece and the slack after it");

// The page message of a name, escaped.
void add_escaped_name(message_buffer& m, const unsigned char* name, int n) {
  start_message(m, page_prefix_size + static_cast<int>(max_escaped_bytes_per_byte) * n + 2);
  add_to_message(m, page_prefix, page_prefix_size);
  m.used += static_cast<int>(
      escape_bytes(m.text + m.used, name, static_cast<std::size_t>(n), quotes::kept));
  add_to_message(m, ".\n", 2);
}

// The page message of a name as it stands, in fixed copies: the name's
// n bytes count of the name_copy_bytes copied, which a piece has readable.
void add_page_message(message_buffer& m, const unsigned char* name, int n) {
  start_message(m, page_prefix_size + name_copy_bytes + 2);
  const int used = m.used;
  char* out = m.text + used;
  // The prefix in one vector's copy: the name is written over its tail.
  std::memcpy(out, page_prefix_padded.text, sizeof page_prefix_padded.text);
  std::memcpy(out + page_prefix_size, name, name_copy_bytes);
  std::memcpy(out + page_prefix_size + n, page_suffix, sizeof page_suffix);
  m.used = used + page_prefix_size + n + static_cast<int>(sizeof page_suffix);
}

// The message of a dropped row many times over, so that a run of them is
// added with one copy.
constexpr int repeats = 64;
struct repeated_message {
  char text[repeats * too_many_lines_size];
};
constexpr repeated_message repeat_too_many_lines() {
  repeated_message r{};
  for (int i = 0; i < repeats * too_many_lines_size; ++i) {
    r.text[i] = too_many_lines[i % too_many_lines_size];
  }
  return r;
}
constexpr repeated_message too_many_lines_repeated = repeat_too_many_lines();

// Adds `count` messages of a dropped row.
void add_too_many_lines(message_buffer& m, int count) {
  while (count > 0) {
    const int n = std::min(
        {count, repeats, (static_cast<int>(sizeof m.text) - m.used) / too_many_lines_size});
    if (n == 0) {
      flush_messages(m);
      continue;
    }
    add_to_message(m, too_many_lines_repeated.text, n * too_many_lines_size);
    count -= n;
  }
}

// Where pass_pieces stops, and the pieces it passed.
struct passed_pieces {
  std::size_t pos;
  int count;
};

// The work of pass_pieces, once a piece is to be passed: apart, and with
// the position by value, so that the usual case of none to pass keeps the
// position in a register.
template <bool separators>
[[gnu::noinline]] passed_pieces pass_more_pieces(const line_reader& r, std::size_t pos,
                                                 std::size_t check) {
  int count = 0;
  std::size_t at = pos;
  while (at < check && (r.block[at] == separator_mark) == separators) {
    // Pieces are cut from the mask words at `at` for as long as they hold
    // all the bits that a piece may take, rather than with a load a piece.
    // Bit i of `ends` and `lone` stands for block[base + i]; the bits of
    // `ends` below the next piece are cleared as the pieces are taken, so
    // that the next line feed is always the lowest bit left.
    const std::size_t base = at;
    const unsigned shift = base % 8;
    std::uint64_t ends = load_word(r.piece_ends + base / 8) >> shift;
    const std::uint64_t lone = ends & (load_word(r.stops + base / 8) >> shift);
    const std::size_t last =
        std::min(check, base + (64 - shift) - max_piece_bytes + 1);  // pieces start below it
    do {
      const auto offset = static_cast<int>(at - base);  // below 64 - max_piece_bytes + 1
      const std::uint64_t lone_here = lone >> offset;
      if ((lone_here & 1) != 0) {
        // A run of lone line ends (never separators) in one step. The bits
        // past the word's end are clear, so the run stops there.
        const int run = std::countr_zero(~lone_here | bit(63));
        count += run;
        at += static_cast<std::size_t>(run);
        // Two shifts, as one by 64 would be undefined.
        ends &= (~std::uint64_t{0} << 1) << (offset + run - 1);
      } else if (ends != 0 && std::countr_zero(ends) - offset < max_piece_bytes) {
        // The piece ends at the lowest line feed left.
        ++count;
        at = base + static_cast<std::size_t>(std::countr_zero(ends)) + 1;
        ends &= ends - 1;
      } else {
        // No line feed in the piece's 41 bytes: it ends at the 41st.
        ++count;
        at += max_piece_bytes;
      }
    } while (at < last && (r.block[at] == separator_mark) == separators);
  }
  return {at, count};
}

// Counts the pieces from block[pos] on, up to the first that is a separator
// (or, when counting separators, up to the first that is not one) or up to
// `check`, where a refill is due, and moves pos past them.
template <bool separators>
int pass_pieces(const line_reader& r, std::size_t& pos, std::size_t check) {
  if (pos >= check || (r.block[pos] == separator_mark) != separators) return 0;
  const passed_pieces passed = pass_more_pieces<separators>(r, pos, check);
  pos = passed.pos;
  return passed.count;
}

// The line feeds in block[from, to).
long count_line_feeds(const line_reader& r, std::size_t from, std::size_t to) {
  long n = 0;
  for (std::size_t at = from; at < to; at += 56) {
    // 56 bits or fewer at a time, so that a word from at's byte holds them.
    const std::size_t bits = std::min<std::size_t>(56, to - at);
    n += count_bits((load_word(r.piece_ends + at / 8) >> (at % 8)) &
                    (bit(static_cast<int>(bits)) - 1));
  }
  return n;
}

// What the report needs to know of the current page, and of the lines: the
// reader counts the line feeds of each block as it classifies it, and a
// cursor counts those before a name only when its line is wanted, from
// where the last one was counted.
struct page_report_state {
  page_facts facts;
  std::size_t name_pos;    // the name piece's offset in the block, while name_line is 0
  long name_line;          // 0 while not yet counted
  long lines_before;       // line feeds before the block's first byte
  std::size_t cursor_pos;  // an offset in the block at or before name_pos ...
  long cursor_lines;       // ... and the line feeds before it in the block
};

// Counts the line of the current page's name, which is in the block.
void count_name_line(page_report_state& st, const line_reader& r) {
  st.cursor_lines += count_line_feeds(r, st.cursor_pos, st.name_pos);
  st.cursor_pos = st.name_pos;
  st.name_line = st.lines_before + st.cursor_lines + 1;
}

// Before a refill replaces the block, whose bytes from `pos` on are kept.
// The open page's name is counted back from the block's end, as it is
// usually near it. A name not yet counted is in this block: one from an
// earlier block was counted at its refill.
void count_block_lines(page_report_state& st, const line_reader& r, std::size_t pos,
                       bool page_open) {
  const auto in_block = static_cast<long>(r.line_feeds);
  if (page_open && st.name_line == 0) {
    st.name_line = st.lines_before + in_block - count_line_feeds(r, st.name_pos, r.end) + 1;
  }
  st.lines_before += in_block - count_line_feeds(r, pos, r.end);
  st.cursor_pos = 0;
  st.cursor_lines = 0;
}

// Reports the record just closed, the `number`th: a display reads it
// otherwise than its page. The messages so far leave first, so that where
// both streams reach one terminal the warning follows its page's message.
[[gnu::noinline]] void report_record(readback_report& report, page_report_state& st,
                                     const record_assembler& a, long number, const line_reader& r,
                                     message_buffer& messages) {
  const readback_fault fault = find_readback_fault(a.record, decode_fixed16(a.record), st.facts);
  if (st.name_line == 0) count_name_line(st, r);
  flush_messages(messages);
  std::fflush(messages.stream);
  if (!print_readback_warning(report.stream, report.file, st.name_line, number, fault)) {
    report.failed = true;
  }
  ++report.warnings;
}

// Closes the record and adds it to the block, and reports it if a display
// reads it otherwise than its page.
inline void add_checked_record(record_block& b, record_assembler& a, readback_report* report,
                               page_report_state& st, const line_reader& r,
                               message_buffer& messages) {
  // Decided before the record is closed, as the bytes looked at are already
  // in place, so that the reads do not wait on the stores that close it.
  const bool unchanged =
      report == nullptr || record_reads_back_unchanged(a.record, a.write_pos + 1, st.facts);
  add_record(b, a);
  if (!unchanged) [[unlikely]] {
    report_record(*report, st, a, b.count, r, messages);
  }
}

// Where the converter stands in a block just read: its next piece, where a
// piece may first not be whole in it, and what the block holds.
struct block_start {
  std::size_t pos;
  std::size_t check;
  bool noting;  // bytes with bit 7 set in the block, and a report that wants them found
  bool ended;   // the input has nothing more: no piece at pos
};

// Refills the block, whose bytes from `pos` on are kept, and tells what the
// converter needs of it. `page_open` when a page's name has been taken.
[[gnu::noinline]] block_start next_block(line_reader& reader, std::size_t pos, bool page_open,
                                         readback_report* report, page_report_state& st,
                                         message_buffer& messages, bool progress) {
  if (reader.at_end) return {pos, pos, false, true};  // pos is reader.end
  if (report != nullptr) count_block_lines(st, reader, pos, page_open);
  // Read as the bytes come, the input may keep the next read waiting: what
  // its bytes so far gave is told first.
  if (reader.fd >= 0) push_messages(messages);
  reader.pos = pos;
  refill(reader);
  if (progress) push_messages(messages);
  return {reader.pos, reader.ready, report != nullptr && reader.any_high, reader.pos == reader.end};
}

// Converts in the buffers at `fixed`, or, where that is null, in `given`.
template <encode_buffers* fixed>
encode_status convert(std::FILE* in, encode_buffers& given, const encode_options& options) {
  encode_buffers& buffers = fixed != nullptr ? *fixed : given;
  line_reader& reader = buffers.reader;
  record_block& out = buffers.records;
  message_buffer& messages = buffers.messages;
  readback_report* const report = options.report;
  start_line_reader(reader, in);
  if (!options.read_as_bytes_come) reader.fd = -1;
  // On a terminal the messages show the progress: they leave at least once
  // for each block read, however few they are.
  const bool progress = messages.stream != nullptr && isatty(fileno(messages.stream)) != 0;
  record_assembler a;
  page_report_state st{};
  bool noting = false;

  // The reader's position is kept here, and a single test a piece tells
  // when to refill or to stop: `check` is where the next piece may not be
  // whole in the block, or the end of the input once it has been read.
  std::size_t pos = 0;
  std::size_t check = 0;
  // True while a piece is left to take; refills the block where one is due.
  const auto have_piece = [&](bool page_open) {
    if (pos < check) [[likely]] {
      return true;
    }
    const block_start b = next_block(reader, pos, page_open, report, st, messages, progress);
    pos = b.pos;
    check = b.check;
    noting = b.noting;
    return !b.ended;
  };

  // A page at a time: its name, then its rows up to the separator that
  // closes it. The state between the two loops is the page's, so that the
  // pieces of a page need no test of where in it they are.
  while (have_piece(false)) {
    piece p = piece_at(reader, pos);
    pos += static_cast<std::size_t>(p.size);
    if (p.bytes[0] == separator_mark) {
      // No page is open and its record is empty: separators change nothing,
      // and those right after this one are passed over, up to where a
      // refill is due.
      pass_pieces<true>(reader, pos, check);
      continue;
    }
    const int n = name_bytes(p);
    if (options.escape_names) [[unlikely]] {
      add_escaped_name(messages, p.bytes, n);
    } else {
      add_page_message(messages, p.bytes, n);
    }
    append_name_in_place(a, p.bytes, n);
    if (report != nullptr) {
      start_page_facts(st.facts, p.bytes, n, noting);
      st.name_pos = static_cast<std::size_t>(p.bytes - reader.block);
      st.name_line = 0;
    }

    int row_count = 0;
    // The record's position and pending blanks are held here while rows
    // come, and handed back to the assembler for what else uses it.
    record_cursor c = cursor_of(a);
    for (;;) {
      if (!have_piece(true)) {
        set_cursor(a, c);
        goto input_ended;
      }
      p = piece_at(reader, pos);
      pos += static_cast<std::size_t>(p.size);
      if (p.bytes[0] == separator_mark) {
        c.run = 0;
        set_cursor(a, c);
        // A page that has written nothing yet goes on past a separator.
        const bool closes = !is_empty(a);
        if (closes) add_checked_record(out, a, report, st, reader, messages);
        // The record is empty now, so the separators right after this one
        // change nothing: they are passed over, up to where a refill is due.
        pass_pieces<true>(reader, pos, check);
        if (closes) break;
      } else if (row_count >= page_rows) {
        // Every piece up to the next separator is dropped as this one is:
        // they are counted here, up to where a refill is due.
        const int dropped = 1 + pass_pieces<false>(reader, pos, check);
        add_too_many_lines(messages, dropped);
      } else if (p.size == 1 && p.stops == 1) {
        // An empty row, and the empty ones after it that the page has room for.
        const int rows = 1 + std::min(lone_line_ends_at(reader, pos), page_rows - row_count - 1);
        pos += static_cast<std::size_t>(rows - 1);
        c.run += rows * page_columns;
        row_count += rows;
      } else {
        if (noting) [[unlikely]] {
          set_cursor(a, c);
          append_row_noting(a, st.facts, p, row_count);
          c = cursor_of(a);
        } else {
          c = append_row(c, p);
        }
        ++row_count;
      }
    }
  }
input_ended:
  if (!reader.failed && !is_empty(a)) {
    add_checked_record(out, a, report, st, reader, messages);
  }
  flush_records(out);
  if (!out.written) return encode_status::write_failed;
  return reader.failed ? encode_status::read_failed : encode_status::ok;
}

// Sets the buffers going and converts: the whole of encode_pages, in the
// buffers at `fixed`, or, where that is null, in `given`.
template <encode_buffers* fixed>
encode_status encode_in(std::FILE* in, std::FILE* out, std::FILE* messages,
                        const encode_options& options, encode_buffers& given) {
  encode_buffers& buffers = fixed != nullptr ? *fixed : given;
  message_buffer& m = buffers.messages;
  m.stream = messages;
  m.used = 0;
  record_block& records = buffers.records;
  records.stream = out;
  records.used = 0;
  records.written = true;
  records.count = 0;
  const encode_status status = convert<fixed>(in, given, options);
  flush_messages(m);
  return status;
}

}  // namespace
// NOLINTEND(misc-definitions-in-headers)
}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_PAGE_CONVERSION_H_
