#include "show/pager.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "show/report.h"

namespace vantlepack {

namespace {

// The bytes that make a value a command for the shell rather than a
// program's name or path: blanks, operators, quotes, expansions ($, ~, a
// leading NAME=VALUE) and patterns.
constexpr char shell_bytes[] = " \t\n|&;<>()$`\\\"'*?[#~=%";

// The signals that the pager changes while it runs, their dispositions kept
// to be put back: the two a reader types at the pager, the two that end a
// run whose pager must be waited for, and SIGCHLD, which tells that the
// pager has ended.
constexpr int changed_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD};
constexpr int changed_count = sizeof changed_signals / sizeof changed_signals[0];

struct pager_state {
  const char* value;    // as the variable gives it, for messages
  const char* command;  // its blanks in front skipped
  bool through_shell;
  int rows;
  // Until a screenful has come, the pages are held here.
  bool holding;
  char held[256 * 1024];
  std::size_t held_size;
  int held_lines;
  int fd;     // where the pages go once they are not held: the pager's pipe, or 1
  pid_t pid;  // the pager, or -1
  bool quit;
  bool failed;
  bool could_not_run;
  bool started;  // the pages went to the pager, which may have ended since
  struct sigaction before[changed_count];  // each changed signal's disposition before
};

pager_state pager;

// Set by the handler of SIGCHLD once it has waited for the pager.
volatile std::sig_atomic_t pager_ended;
volatile std::sig_atomic_t pager_status;

void put_back_signals() {
  for (int i = 0; i < changed_count; ++i) sigaction(changed_signals[i], &pager.before[i], nullptr);
}

// The pager has ended: the signals are put back before it is waited for, so
// that once it is gone a Ctrl-C ends a run that still waits for its input.
void on_child_end(int) {
  const int saved_errno = errno;
  put_back_signals();
  int status = 0;
  if (waitpid(pager.pid, &status, WNOHANG) == pager.pid) {
    pager_status = status;
    pager_ended = 1;
  }
  errno = saved_errno;
}

// A fatal signal while the pager runs: the pages stop, the pager sees the
// end of its input and is waited for, and then the signal ends the program
// as it would have, so that its status says so.
void on_fatal_signal(int signal) {
  if (pager.fd >= 0) close(pager.fd);
  if (pager_ended == 0) {
    while (waitpid(pager.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

sigset_t changed_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : changed_signals) sigaddset(&set, s);
  return set;
}

using signal_handler = void (*)(int);

// What a changed signal does while the pager runs, given what it did before.
signal_handler while_paging(int signal, const struct sigaction& before) {
  if (signal == SIGCHLD) return on_child_end;
  // Ctrl-C and Ctrl-\ are the pager's to take.
  if (signal == SIGINT || signal == SIGQUIT) return SIG_IGN;
  // A fatal signal that was ignored stays ignored, as under nohup.
  return before.sa_handler == SIG_IGN ? SIG_IGN : on_fatal_signal;
}

// Keeps each changed signal's disposition, and sets those for a running
// pager.
void take_signals() {
  for (int i = 0; i < changed_count; ++i) {
    sigaction(changed_signals[i], nullptr, &pager.before[i]);
    struct sigaction a {};
    a.sa_handler = while_paging(changed_signals[i], pager.before[i]);
    a.sa_mask = changed_set();
    // Restarted, so that a read of a pending input goes on when the pager ends.
    a.sa_flags = SA_RESTART | (changed_signals[i] == SIGCHLD ? SA_NOCLDSTOP : 0);
    sigaction(changed_signals[i], &a, nullptr);
  }
}

// "vantleshow: cannot run the pager 'VALUE': REASON", the value escaped as
// any text from outside is.
void tell_cannot_run(const char* reason) {
  std::fprintf(stderr, "%s: cannot run the pager '", program);
  print_escaped(stderr, pager.value);
  std::fprintf(stderr, "': %s\n", reason);
  std::fflush(stderr);
}

// Whether the n bytes at `word` are a program's name or path, which PATH
// can be searched for, and not a word the shell expands.
bool plain_word(const char* word, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (std::strchr(shell_bytes, word[i]) != nullptr) return false;
  }
  return true;
}

// Whether the program that the command starts is found: its first word, on
// PATH unless it names a path. A first word that the shell expands first
// (NAME=VALUE, $HOME/bin/pg, ~/bin/pg) is the shell's to find, and a
// failure then shows in its status.
bool program_found(const char* command) {
  char word[4096];
  std::size_t n = std::strcspn(command, " \t\n");
  if (n == 0 || n >= sizeof word) return false;
  if (!plain_word(command, n)) return true;
  std::memcpy(word, command, n);
  word[n] = '\0';
  if (std::strchr(word, '/') != nullptr) return access(word, X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (path == nullptr) path = "/usr/bin:/bin";
  char candidate[8192];
  for (const char* p = path;;) {
    const char* colon = std::strchr(p, ':');
    const std::size_t length =
        colon != nullptr ? static_cast<std::size_t>(colon - p) : std::strlen(p);
    if (length + n + 2 < sizeof candidate) {
      std::memcpy(candidate, length == 0 ? "." : p, length == 0 ? 1 : length);
      const std::size_t at = length == 0 ? 1 : length;
      candidate[at] = '/';
      std::memcpy(candidate + at + 1, word, n + 1);
      if (access(candidate, X_OK) == 0) return true;
    }
    if (colon == nullptr) return false;
    p = colon + 1;
  }
}

// Starts the pager on a pipe: a command with more than a program's name is
// run by the shell, a plain name or path directly, and a failure of its exec
// comes back through a pipe closed on exec, so that it is known before any
// page is written. Returns false, having told why, when it cannot start.
bool start_pager() {
  // The signals are set before the fork, so that the pager is waited for
  // even where SIGCHLD came ignored, and wait, blocked, until it is known.
  const sigset_t changed = changed_set();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &changed, &before);
  pager_ended = 0;
  take_signals();
  int ends[2] = {-1, -1};
  int report[2] = {-1, -1};
  pid_t pid = -1;
  if (pipe2(ends, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0 || (pid = fork()) < 0) {
    const int error = errno;
    for (const int fd : {ends[0], ends[1], report[0], report[1]}) {
      if (fd >= 0) close(fd);
    }
    put_back_signals();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    tell_cannot_run(std::strerror(error));
    return false;
  }
  if (pid == 0) {
    // The pager starts with the signals as they came to this program.
    put_back_signals();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    dup2(ends[0], STDIN_FILENO);
    if (std::getenv("LESS") == nullptr) setenv("LESS", "FRX", 1);
    if (pager.through_shell) {
      execl("/bin/sh", "sh", "-c", pager.command, static_cast<char*>(nullptr));
    } else {
      execlp(pager.command, pager.command, static_cast<char*>(nullptr));
    }
    const int error = errno;
    while (write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  close(ends[0]);
  close(report[1]);
  int error = 0;
  ssize_t got = 0;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    close(ends[1]);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    put_back_signals();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    tell_cannot_run(std::strerror(error));
    return false;
  }
  pager.fd = ends[1];
  pager.pid = pid;
  pager.started = true;
  // A reader who quits the pager early closes the pipe: the next write fails
  // rather than ending the program.
  std::signal(SIGPIPE, SIG_IGN);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return true;
}

// Waits for the pager, if the handler of SIGCHLD has not, and puts the
// signals back; returns its status.
int wait_for_pager() {
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &child, &before);
  int status = 0;
  if (pager_ended == 0) {
    pid_t done = -1;
    while ((done = waitpid(pager.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    put_back_signals();
    if (done != pager.pid) status = 0;
  } else {
    status = pager_status;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return status;
}

// Writes all n bytes to pager.fd; notes a pager that has quit.
void write_all(const char* bytes, std::size_t n) {
  while (n != 0 && !pager.quit && !pager.failed) {
    const ssize_t done = write(pager.fd, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (pager.pid > 0 && errno == EPIPE) {
        pager.quit = true;
      } else {
        pager.failed = true;
      }
      return;
    }
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
}

// Ends the holding back: through the pager when the output is taller than
// the terminal, else straight to it.
void release_held(bool taller) {
  pager.holding = false;
  if (!taller || !start_pager()) pager.fd = STDOUT_FILENO;
  write_all(pager.held, pager.held_size);
  pager.held_size = 0;
}

ssize_t write_pages(void*, const char* bytes, std::size_t n) {
  if (pager.holding) {
    for (std::size_t i = 0; i < n; ++i) pager.held_lines += bytes[i] == '\n' ? 1 : 0;
    if (pager.held_lines < pager.rows && pager.held_size + n <= sizeof pager.held) {
      std::memcpy(pager.held + pager.held_size, bytes, n);
      pager.held_size += n;
      return static_cast<ssize_t>(n);
    }
    release_held(true);
  }
  write_all(bytes, n);
  // A quit pager takes everything: the run stops at its next check.
  if (pager.failed) {
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(n);
}

// A size from the environment: its leading digits, the largest int for more
// than an int holds; 0 for none.
int size_from(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (end == text || n <= 0) return 0;
  return errno == ERANGE || n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

terminal_size size_of_terminal() {
  terminal_size size{80, 24};
  winsize w{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col != 0 && w.ws_row != 0) {
    size.columns = w.ws_col;
    size.rows = w.ws_row;
    return size;
  }
  for (const auto& [name, value] :
       {std::pair{"COLUMNS", &size.columns}, std::pair{"LINES", &size.rows}}) {
    const int n = size_from(std::getenv(name));
    if (n > 0) *value = n;
  }
  return size;
}

std::FILE* open_pager_stream() {
  const char* value = std::getenv("VANTLESHOW_PAGER");
  if (value == nullptr) value = std::getenv("PAGER");
  if (value == nullptr) value = "less";
  const char* command = value + std::strspn(value, " \t\n");
  if (*command == '\0' || std::strcmp(command, "cat") == 0 || !program_found(command)) {
    return nullptr;
  }
  pager = {};
  pager.value = value;
  pager.command = command;
  pager.through_shell = !plain_word(command, std::strlen(command));
  pager.rows = size_of_terminal().rows;
  pager.holding = true;
  pager.fd = -1;
  pager.pid = -1;
  cookie_io_functions_t io{};
  io.write = write_pages;
  return fopencookie(nullptr, "w", io);
}

bool pager_started() { return pager.started; }

bool pager_quit() { return pager.quit; }

bool close_pager_stream(std::FILE* pages) {
  std::fflush(pages);
  if (pager.holding) release_held(false);
  std::fclose(pages);
  if (pager.pid > 0) {
    const int fd = pager.fd;
    pager.fd = -1;
    close(fd);
    const int status = wait_for_pager();
    // Through the shell a failure to start shows only in its status; a
    // program started directly has told its own failure before any page.
    if (pager.through_shell && WIFEXITED(status) &&
        (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127)) {
      pager.could_not_run = true;
      tell_cannot_run(WEXITSTATUS(status) == 127 ? "the shell did not find it (status 127)"
                                                 : "the shell could not run it (status 126)");
    }
    pager.pid = -1;
  }
  return !pager.failed;
}

bool pager_could_not_run() { return pager.could_not_run; }

}  // namespace vantlepack
