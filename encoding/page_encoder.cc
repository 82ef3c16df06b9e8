#include "encoding/page_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "encoding/escape.h"
#include "encoding/line_reader.h"
#include "encoding/page_rows.h"
#include "encoding/page_walk.h"
#include "encoding/readback.h"
#include "encoding/record_assembler.h"

namespace vantlepack {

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

void write_records(record_block& b, int n) {
  const auto bytes = static_cast<std::size_t>(n);
  b.written = std::fwrite(b.bytes, 1, bytes, b.stream) == bytes && b.written;
}

void flush_records(record_block& b) {
  write_records(b, b.used);
  b.used = 0;
}

// Writes the full block, and moves the bytes past it, the start of its last
// record, to the front.
[[gnu::noinline]] void write_full_record_block(record_block& b) {
  write_records(b, full_record_block_bytes);
  b.used -= full_record_block_bytes;
  std::memmove(b.bytes, b.bytes + full_record_block_bytes, static_cast<std::size_t>(b.used));
}

// Where the next record is built, with room for any record and what fixed
// copies write past it.
inline unsigned char* start_record(record_block& b) {
  if (b.used >= full_record_block_bytes) [[unlikely]]
    write_full_record_block(b);
  return b.bytes + b.used;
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

// The page message of a name, escaped: apart from the walk's loop, as a
// terminal is slow anyway.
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
  if (n <= short_name_bytes) [[likely]] {
    std::memcpy(out + page_prefix_size, name, short_name_bytes);
  } else {
    std::memcpy(out + page_prefix_size, name, name_copy_bytes);
  }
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
                                     const unsigned char* record, long number, const line_reader& r,
                                     message_buffer& messages) {
  const readback_fault fault = find_readback_fault(record, decode_fixed16(record), st.facts);
  if (st.name_line == 0) count_name_line(st, r);
  flush_messages(messages);
  std::fflush(messages.stream);
  if (!print_readback_warning(report.stream, report.file, st.name_line, number, fault)) {
    report.failed = true;
  }
  ++report.warnings;
}

// The converter, the walk's client: each page's message and record, and the
// report of a record that a display reads otherwise. It works in the buffers
// at `fixed`, or, where that is null, in `given`, so that the programs' form
// addresses its buffers where they lie, as if it were the only one.
template <encode_buffers* fixed>
struct converter {
  static constexpr bool each_piece = false;

  encode_buffers* given;
  readback_report* report;
  bool escape_names;
  bool progress;          // the messages leave at least once for each block read
  unsigned char* record;  // the open page's record, where it is built in the record block
  record_assembler a;     // rows that are noted, as the facts of a page count in its assembler
  page_report_state st;

  encode_buffers& buffers() { return fixed != nullptr ? *fixed : *given; }

  // Read as the bytes come, the input may keep the next read waiting: what
  // its bytes so far gave is told first.
  [[gnu::noinline]] walk_block next_block(line_reader& r, std::size_t pos, bool page_open) {
    message_buffer& messages = buffers().messages;
    if (report != nullptr) count_block_lines(st, r, pos, page_open);
    if (r.fd >= 0) push_messages(messages);
    walk_block b = refill_block(r, pos);
    if (progress) push_messages(messages);
    b.noting = report != nullptr && b.noting;
    return b;
  }

  record_cursor begin_page(const piece& p, int n, bool noting) {
    encode_buffers& b = buffers();
    if (escape_names) [[unlikely]] {
      add_escaped_name(b.messages, p.bytes, n);
    } else {
      add_page_message(b.messages, p.bytes, n);
    }
    record = start_record(b.records);
    if (report != nullptr) {
      start_page_facts(st.facts, p.bytes, n, noting);
      st.name_pos = static_cast<std::size_t>(p.bytes - b.reader.block);
      st.name_line = 0;
    }
    return {put_name_in_place(record, p.bytes, n), 0};
  }

  // A row of a block that holds bytes with bit 7 set, noted in the page's
  // facts: taken in the assembler at the record's own offsets, the bytes
  // that it adds then copied to the record.
  [[gnu::noinline]] record_cursor take_noted_row(record_cursor c, const unsigned char* cells,
                                                 std::uint64_t blanks, int text, int row) {
    const auto at = static_cast<int>(c.out - record);
    a.write_pos = at;
    a.blank_run = c.run;
    append_row_cells_noting(a, st.facts, cells, blanks, text, row);
    std::memcpy(record + at, a.record + at, static_cast<std::size_t>(a.write_pos - at));
    return {record + a.write_pos, a.blank_run};
  }

  record_cursor take_row(record_cursor c, const piece& p, int row, bool noting) {
    if (noting) [[unlikely]]
      return take_noted_row(c, p.bytes, p.blanks, row_text_bytes(p), row);
    return append_row(c, p);
  }

  record_cursor take_short_row(record_cursor c, const piece& p, int row, bool noting) {
    if (noting) [[unlikely]]
      return take_noted_row(c, p.bytes, p.blanks, row_text_bytes(p), row);
    return append_short_row(c, p);
  }

  void drop_rows(const piece& /*first*/, int n) { add_too_many_lines(buffers().messages, n); }

  bool record_empty(record_cursor c) const { return c.out == record + 2; }

  // Closes the record where it lies, and reports it if a display reads it
  // otherwise than its page.
  void end_page(record_cursor c) {
    encode_buffers& b = buffers();
    // Decided before the record is closed, as the bytes looked at are
    // already in place, so that the reads do not wait on the stores that
    // close it.
    const bool unchanged =
        report == nullptr ||
        record_reads_back_unchanged(record, static_cast<int>(c.out - record) + 1, st.facts);
    b.records.used += close_record_at(record, c.out);
    ++b.records.count;
    if (!unchanged) [[unlikely]] {
      report_record(*report, st, record, b.records.count, b.reader, b.messages);
    }
  }
};

// Converts in the buffers at `fixed`, or, where that is null, in `given`.
template <encode_buffers* fixed>
encode_status convert(std::FILE* in, encode_buffers& given, const encode_options& options) {
  encode_buffers& buffers = fixed != nullptr ? *fixed : given;
  line_reader& reader = buffers.reader;
  record_block& out = buffers.records;
  message_buffer& messages = buffers.messages;
  start_line_reader(reader, in);
  if (!options.read_as_bytes_come) reader.fd = -1;
  // On a terminal the messages show the progress: they leave at least once
  // for each block read, however few they are.
  const bool progress = messages.stream != nullptr && isatty(fileno(messages.stream)) != 0;
  converter<fixed> c{&given, options.report, options.escape_names, progress, nullptr, {}, {}};
  page_walk w;
  start_walk(w);
  walk_pages(w, reader, c);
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

// The buffers of the static form: far larger than a small stack allows.
encode_buffers static_buffers;

}  // namespace

encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages,
                           const encode_options& options) {
  // One conversion at a time, in the one set of buffers: not reentrant.
  return encode_in<&static_buffers>(in, out, messages, options, static_buffers);
}

encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages,
                           const encode_options& options, encode_buffers& buffers) {
  return encode_in<nullptr>(in, out, messages, options, buffers);
}

encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages) {
  return encode_pages(in, out, messages, encode_options{});
}

encode_status encode_pages(std::FILE* in, std::FILE* out) { return encode_pages(in, out, stdout); }

}  // namespace vantlepack
