#include "show/report.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoding/escape.h"
#include "encoding/stream_io.h"
#include "show/pager.h"

namespace vantlepack {

namespace {

struct report_state {
  bool pages_pending;        // written to standard output since it was flushed
  bool diagnostics_pending;  // ... to standard error
  bool stdout_closed;        // at the start: every page is lost
  bool terminal;
  std::FILE* pages;  // standard output, or the stream of its pager
  bool lost;         // a write of standard output failed ...
  int error;         // ... with this errno
  char* label;       // the current file's label
  // The warnings go into the pages' stream, through the pager: counted for
  // the current file, and each file's count told once the pager has ended.
  bool warnings_paged;
  long file_warnings;
  char* counts;  // "vantleshow: FILE: N warnings\n" for each file done
  std::size_t counts_size;
};

report_state state;

// Notes a failure of standard output as soon as it shows.
void note_pages() {
  if (!state.lost && std::ferror(state.pages) != 0) {
    state.lost = true;
    state.error = errno;
  }
}

// Appends the decimal digits of `n` (not negative) at `out`, which has room
// for 24; returns their end.
char* put_number(char* out, long n) { return std::to_chars(out, out + 24, n).ptr; }

// The end of each kind's line, ": warning: MESSAGE; FIX [ID]\n", put
// together once: a check of a large source may warn on every few lines.
struct kind_lines {
  char text[finding_kinds][max_finding_message_bytes + 64];
  std::size_t size[finding_kinds];
  bool ready;
};

kind_lines line_ends;

// Writes ": warning: MESSAGE; FIX [ID]\n" at out, which has room for it;
// returns its end.
char* put_line_end(char* out, const char* message, const char* fix, const char* id) {
  // No terminator: the line is written by its length.
  const auto put = [&out](const char* bytes) {
    for (; *bytes != '\0'; ++bytes) *out++ = *bytes;
  };
  put(": warning: ");
  put(message);
  if (*fix != '\0') {
    put("; ");
    put(fix);
  }
  put(" [");
  put(id);
  put("]\n");
  return out;
}

// Warnings put together here and written to standard error many at a time,
// before anything else is written to it and whenever it is flushed. A line
// is put together with copies of a fixed size, which may run past its end
// into the slack.
inline constexpr std::size_t held_bytes = std::size_t{64} * 1024;
inline constexpr std::size_t held_slack = 256;
struct held_findings {
  char text[held_bytes + held_slack];
  std::size_t size;
};

held_findings held;

// "LABEL:" of the file whose findings are being told, in storage of its
// own, with the digits of the line of its last finding: the next tends to
// be of the same line.
struct line_prefix {
  const char* label;  // null: nothing held
  std::size_t label_size;
  char text[held_slack];      // "LABEL:"
  long line;                  // -1: none
  std::uint64_t line_digits;  // as decimal_word gives them
  int line_digit_count;
};

line_prefix line_head;

// Where the warnings go: see warnings_beside_pages.
std::FILE* warnings_out() { return state.warnings_paged ? state.pages : stderr; }

// Writes the n bytes at `bytes` to `out` after what its buffer holds, but
// straight to its descriptor: many lines are written at once, and a copy
// into the stream's buffer would cost as much as putting them together.
// Returns 0, or the errno of the write that failed, for the caller to tell
// (a failed write of standard error is no news, as with its stream).
int write_past_buffer(std::FILE* out, const char* bytes, std::size_t n) {
  std::fflush(out);
  return write_fully(fileno(out), bytes, n);
}

void write_held_findings() {
  if (held.size == 0) return;
  if (state.warnings_paged) {
    std::fwrite(held.text, 1, held.size, state.pages);
  } else {
    write_past_buffer(stderr, held.text, held.size);
  }
  held.size = 0;
}

// Notes the count of the file done, for the line after the pager. Its label
// is freed with the next file's, so the line is made now.
void end_file_warnings() {
  if (state.file_warnings == 0 || state.label == nullptr) return;
  char count[48];
  const int n = std::snprintf(count, sizeof count, ": %ld warning%s\n", state.file_warnings,
                              state.file_warnings == 1 ? "" : "s");
  state.file_warnings = 0;
  constexpr char prefix[] = "vantleshow: ";
  static_assert(sizeof prefix == sizeof program + 2, "the prefix names the program");
  const std::size_t label_size = std::strlen(state.label);
  const std::size_t size = sizeof prefix - 1 + label_size + static_cast<std::size_t>(n);
  char* grown = static_cast<char*>(std::realloc(state.counts, state.counts_size + size));
  if (grown == nullptr) return;
  char* out = grown + state.counts_size;
  std::memcpy(out, prefix, sizeof prefix - 1);
  std::memcpy(out + sizeof prefix - 1, state.label, label_size);
  std::memcpy(out + sizeof prefix - 1 + label_size, count, static_cast<std::size_t>(n));
  state.counts = grown;
  state.counts_size += size;
}

// Before a write to standard error: the pages written are flushed first.
void flush_pages_first() {
  if (state.pages_pending) {
    std::fflush(state.pages);
    note_pages();
  }
  state.pages_pending = false;
  state.diagnostics_pending = true;
}

// As start_diagnostic, but for the warnings held. Warnings that go with the
// pages share their stream, and are counted instead.
void start_finding() {
  if (state.warnings_paged) {
    ++state.file_warnings;
    state.pages_pending = true;
    return;
  }
  flush_pages_first();
}

}  // namespace

void start_report(bool stdout_was_closed, bool may_page) {
  // Pages are written in large pieces: a file system takes a large write
  // for much less than as many small ones.
  static char out_buffer[256 * 1024];
  static char err_buffer[16 * 1024];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
  std::free(state.label);
  std::free(state.counts);
  state = {};
  state.stdout_closed = stdout_was_closed;
  state.terminal = !stdout_was_closed && isatty(STDOUT_FILENO) == 1;
  state.pages = stdout;
  if (state.terminal && may_page) {
    std::FILE* paged = open_pager_stream();
    if (paged != nullptr) state.pages = paged;
  }
}

bool pages_on_terminal() { return state.terminal; }

std::FILE* pages_stream() { return state.pages; }

void start_pages() {
  if (state.stdout_closed && !state.lost) {
    state.lost = true;
    state.error = EBADF;
  }
  if (state.diagnostics_pending) {
    write_held_findings();
    std::fflush(stderr);
  }
  state.diagnostics_pending = false;
  state.pages_pending = true;
}

void start_diagnostic() {
  flush_pages_first();
  write_held_findings();
}

void warnings_beside_pages() {
  // Standard error sent elsewhere than the terminal keeps them.
  state.warnings_paged = state.pages != stdout && isatty(STDERR_FILENO) == 1;
}

std::FILE* start_warning() {
  if (!state.warnings_paged) {
    start_diagnostic();
    return stderr;
  }
  start_finding();
  return state.pages;
}

void end_page(bool live) {
  if (live) {
    std::fflush(state.pages);
    write_held_findings();
    std::fflush(stderr);
  }
  note_pages();
}

void end_findings() { write_held_findings(); }

void write_pages(const char* bytes, std::size_t n) {
  // What the stream holds goes first, and a failure of it is its own.
  note_pages();
  if (state.lost) return;
  const int error = write_past_buffer(state.pages, bytes, n);
  note_pages();
  if (error != 0 && !state.lost) {
    state.lost = true;
    state.error = error;
  }
}

bool pages_lost() { return state.lost || pager_quit(); }

int finish_report(int status) {
  write_held_findings();
  end_file_warnings();
  std::fflush(state.pages);
  note_pages();
  if (state.pages != stdout) {
    if (!close_pager_stream(state.pages) && !state.lost) {
      state.lost = true;
      state.error = EIO;
    }
    state.pages = stdout;
    // The warnings went through the pager: what it showed is gone from the
    // screen, and their counts are told below it.
    if (pager_started() && state.counts_size != 0) {
      std::fwrite(state.counts, 1, state.counts_size, stderr);
    }
  }
  std::free(state.counts);
  state.counts = nullptr;
  state.counts_size = 0;
  if (state.lost) {
    // A reader that has gone, as of `| head`, is no news to anyone: the run
    // ends as quietly as if SIGPIPE had ended it.
    if (state.error != EPIPE) {
      std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(state.error));
    }
    status = exit_trouble;
  }
  std::fflush(stderr);
  std::free(state.label);
  state.label = nullptr;
  return status;
}

void print_escaped(std::FILE* out, const char* text) { write_escaped(out, text, quotes::kept); }

const char* file_label(const char* file) {
  end_file_warnings();
  // The next label may be given the storage of this one.
  line_head.label = nullptr;
  std::free(state.label);
  state.label = static_cast<char*>(std::malloc(max_escaped_bytes_per_byte * std::strlen(file) + 1));
  if (state.label == nullptr) return "(file)";
  escape_string(state.label, file, quotes::kept);
  return state.label;
}

void warn_trouble(const char* label, const char* what) {
  start_diagnostic();
  std::fprintf(stderr, "%s: %s: %s\n", program, label, what);
}

namespace {

// Puts together the end of each kind's line, once.
void ready_line_ends() {
  if (line_ends.ready) return;
  for (int k = 0; k < finding_kinds; ++k) {
    const finding_kind_text& t = describe_kind(static_cast<finding_kind>(k));
    char* const start = line_ends.text[k];
    line_ends.size[k] =
        static_cast<std::size_t>(put_line_end(start, t.message, t.fix, t.id) - start);
  }
  line_ends.ready = true;
}

// Holds the line of one finding: "LABEL:LINE:COLUMN" (without ":COLUMN"
// for a whole page) and its end, the kind's own put together once, or one
// made of the texts given. A label too long for the store goes out by
// itself, and the rest of its line straight after it.
void hold_finding(const char* label, std::size_t label_size, long line, long column,
                  finding_kind kind, const char* message, const char* fix, const char* id) {
  start_finding();
  ready_line_ends();
  const auto k = static_cast<int>(kind);
  const finding_kind_text& t = describe_kind(kind);
  const bool own_texts = message == t.message && fix == t.fix;
  // Two numbers of 24 digits at most, and the line's end.
  const std::size_t rest =
      64 + (own_texts ? line_ends.size[k] : std::strlen(message) + std::strlen(fix) + 64);
  const bool label_apart = label_size + rest > held_bytes;
  if (label_size + rest > held_bytes - held.size) write_held_findings();
  char* const text = held.text + held.size;
  char* out = text;
  if (label_apart) {
    std::fwrite(label, 1, label_size, warnings_out());
  } else {
    std::memcpy(out, label, label_size);
    out += label_size;
  }
  *out++ = ':';
  out = put_number(out, line);
  if (column != 0) {
    *out++ = ':';
    out = put_number(out, column);
  }
  if (own_texts) {
    std::memcpy(out, line_ends.text[k], line_ends.size[k]);
    out += line_ends.size[k];
  } else {
    out = put_line_end(out, message, fix, id);
  }
  held.size += static_cast<std::size_t>(out - text);
  // Among the pages, each stands where it is told.
  if (state.warnings_paged || label_apart) write_held_findings();
}

// As hold_finding, for a finding with its kind's own texts, which nearly
// every finding has: the line's prefix, held for the findings of a line,
// its column and the kind's line end, in copies of a fixed size.
void hold_kind_finding(const char* label, std::size_t label_size, long line, long column,
                       finding_kind kind) {
  // "LABEL:", a line of eight digits at most, a colon and a column of
  // seven, and the line end, each copied in whole steps.
  constexpr std::size_t short_label = 64;
  constexpr std::size_t short_line_end = 128;
  static_assert(short_label <= sizeof line_head.text && short_label <= held_slack &&
                short_line_end <= sizeof line_ends.text[0] && short_line_end <= held_slack);
  // A column has room for seven digits after its colon in one word.
  constexpr long column_limit = decimal_word_limit / 10;
  if (state.warnings_paged || label_size >= short_label || line >= decimal_word_limit ||
      column >= column_limit) {
    const finding_kind_text& t = describe_kind(kind);
    hold_finding(label, label_size, line, column, kind, t.message, t.fix, t.id);
    return;
  }
  start_finding();
  ready_line_ends();
  if (line_head.label != label || line_head.label_size != label_size) {
    std::memcpy(line_head.text, label, label_size);
    line_head.text[label_size] = ':';
    line_head.label = label;
    line_head.label_size = label_size;
    line_head.line = -1;
  }
  if (line_head.line != line) {
    const decimal_digits d = decimal_word(line);
    line_head.line = line;
    line_head.line_digits = d.bytes;
    line_head.line_digit_count = d.count;
  }
  const auto k = static_cast<int>(kind);
  const std::size_t end_size = line_ends.size[k];
  if (short_label + 18 + end_size > held_bytes - held.size) write_held_findings();
  char* out = held.text + held.size;
  std::memcpy(out, line_head.text, short_label);
  out += label_size + 1;
  store_digits(out, line_head.line_digits);
  out += line_head.line_digit_count;
  if (column != 0) {
    const decimal_digits d = decimal_word(column);
    store_digits(out, ':' | d.bytes << 8);
    out += 1 + d.count;
  }
  out = copy_part<short_line_end>(out, line_ends.text[k], end_size);
  held.size = static_cast<std::size_t>(out - held.text);
}

}  // namespace

void print_kind_finding(const char* label, std::size_t label_size, finding_kind kind, long line,
                        long column) {
  hold_kind_finding(label, label_size, line, column, kind);
}

void print_finding(const char* label, std::size_t label_size, const finding& f) {
  const finding_kind_text& t = describe_kind(f.kind);
  if (f.message == t.message && f.fix == t.fix) {
    hold_kind_finding(label, label_size, f.line, f.byte_column, f.kind);
    return;
  }
  hold_finding(label, label_size, f.line, f.byte_column, f.kind, f.message, f.fix, f.id);
}

}  // namespace vantlepack
