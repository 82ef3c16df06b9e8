#include "show/report.h"

#include <unistd.h>

#include <cerrno>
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

// Appends the decimal digits of `n` (not negative) at `out`; returns their end.
char* put_number(char* out, long n) {
  char digits[24];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (k != 0) *out++ = digits[--k];
  return out;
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
  if (state.diagnostics_pending) std::fflush(stderr);
  state.diagnostics_pending = false;
  state.pages_pending = true;
}

void start_diagnostic() {
  if (state.pages_pending) {
    std::fflush(state.pages);
    note_pages();
  }
  state.pages_pending = false;
  state.diagnostics_pending = true;
}

void end_page(bool live) {
  if (live) {
    std::fflush(state.pages);
    std::fflush(stderr);
  }
  note_pages();
}

bool pages_lost() { return state.lost || pager_quit(); }

int finish_report(int status) {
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

void print_finding(const char* label, std::size_t label_size, const source_event& e) {
  start_diagnostic();
  static char text[512];
  const char* what = describe(e.loss);
  const std::size_t what_size = std::strlen(what);
  if (label_size + what_size + 64 > sizeof text) {
    std::fprintf(stderr, "%s:%ld:%ld: warning: %s\n", label, e.line, e.column, what);
    return;
  }
  char* out = text;
  std::memcpy(out, label, label_size);
  out += label_size;
  *out++ = ':';
  out = put_number(out, e.line);
  *out++ = ':';
  out = put_number(out, e.column);
  constexpr char warning[] = ": warning: ";
  std::memcpy(out, warning, sizeof warning - 1);
  out += sizeof warning - 1;
  std::memcpy(out, what, what_size);
  out += what_size;
  *out++ = '\n';
  std::fwrite(text, 1, static_cast<std::size_t>(out - text), stderr);
}

}  // namespace vantlepack
