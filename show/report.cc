#include "show/report.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "encoding/escape.h"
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

// The length of each kind's texts, found once: a check of a large source
// may warn on every few lines.
struct kind_sizes {
  std::size_t message[finding_kinds];
  std::size_t fix[finding_kinds];
  std::size_t id[finding_kinds];
  bool ready;
};

kind_sizes sizes;

// Warnings put together here and written to standard error many at a time,
// before anything else is written to it and whenever it is flushed.
struct held_findings {
  char text[16 * 1024];
  std::size_t size;
};

held_findings held;

void write_held_findings() {
  if (held.size == 0) return;
  std::fwrite(held.text, 1, held.size, stderr);
  held.size = 0;
}

// As start_diagnostic, but for the warnings held.
void start_finding() {
  if (state.pages_pending) {
    std::fflush(state.pages);
    note_pages();
  }
  state.pages_pending = false;
  state.diagnostics_pending = true;
}

}  // namespace

void start_report(bool stdout_was_closed, bool may_page) {
  static char out_buffer[64 * 1024];
  static char err_buffer[16 * 1024];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
  std::free(state.label);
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
  start_finding();
  write_held_findings();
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

bool pages_lost() { return state.lost || pager_quit(); }

int finish_report(int status) {
  write_held_findings();
  std::fflush(state.pages);
  note_pages();
  if (state.pages != stdout) {
    if (!close_pager_stream(state.pages) && !state.lost) {
      state.lost = true;
      state.error = EIO;
    }
    state.pages = stdout;
  }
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

void print_finding(const char* label, std::size_t label_size, const finding& f) {
  start_finding();
  if (!sizes.ready) {
    for (int k = 0; k < finding_kinds; ++k) {
      const finding_kind_text& t = describe_kind(static_cast<finding_kind>(k));
      sizes.message[k] = std::strlen(t.message);
      sizes.fix[k] = std::strlen(t.fix);
      sizes.id[k] = std::strlen(t.id);
    }
    sizes.ready = true;
  }
  const auto k = static_cast<int>(f.kind);
  const finding_kind_text& t = describe_kind(f.kind);
  const std::size_t message_size =
      f.message == t.message ? sizes.message[k] : std::strlen(f.message);
  const std::size_t fix_size = f.fix == t.fix ? sizes.fix[k] : std::strlen(f.fix);
  const std::size_t id_size = sizes.id[k];
  // A label, two numbers of 24 digits at most, the words and the texts.
  const std::size_t most = label_size + 64 + message_size + fix_size + id_size;
  if (most > sizeof held.text - held.size) write_held_findings();
  if (most > sizeof held.text) {
    std::fprintf(stderr, "%s:%ld:%ld: warning: %s; %s [%s]\n", label, f.line, f.byte_column,
                 f.message, f.fix, f.id);
    return;
  }
  char* const text = held.text + held.size;
  char* out = text;
  const auto put = [&out](const char* bytes, std::size_t n) {
    std::memcpy(out, bytes, n);
    out += n;
  };
  put(label, label_size);
  *out++ = ':';
  out = put_number(out, f.line);
  if (f.byte_column != 0) {
    *out++ = ':';
    out = put_number(out, f.byte_column);
  }
  constexpr char warning[] = ": warning: ";
  put(warning, sizeof warning - 1);
  put(f.message, message_size);
  if (fix_size != 0) {
    put("; ", 2);
    put(f.fix, fix_size);
  }
  put(" [", 2);
  put(f.id, id_size);
  *out++ = ']';
  *out++ = '\n';
  held.size += static_cast<std::size_t>(out - text);
}

}  // namespace vantlepack
