#include "show/pager.h"

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vantlepack {

namespace {

struct pager_state {
  const char* command;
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
};

pager_state pager;

// The program that the command starts: its first word.
bool program_found(const char* command) {
  char word[4096];
  std::size_t n = std::strcspn(command, " \t\n");
  if (n == 0 || n >= sizeof word) return false;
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

// Starts the pager on a pipe, as git does: a command with more than a
// program's name is run by the shell. Returns false when it cannot start.
bool start_pager() {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) {
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    close(ends[1]);
    if (std::getenv("LESS") == nullptr) setenv("LESS", "FRX", 1);
    if (std::strpbrk(pager.command, " \t\n|&;<>()$`\\\"'*?[#~=%") == nullptr) {
      execlp(pager.command, pager.command, static_cast<char*>(nullptr));
    } else {
      execl("/bin/sh", "sh", "-c", pager.command, static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  close(ends[0]);
  pager.fd = ends[1];
  pager.pid = pid;
  // A reader who quits the pager early closes the pipe: the next write fails
  // rather than ending the program. Ctrl-C is the pager's to take.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);
  return true;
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
    const char* text = std::getenv(name);
    if (text != nullptr && std::atoi(text) > 0) *value = std::atoi(text);
  }
  return size;
}

std::FILE* open_pager_stream() {
  const char* command = std::getenv("VANTLESHOW_PAGER");
  if (command == nullptr) command = std::getenv("PAGER");
  if (command == nullptr) command = "less";
  command += std::strspn(command, " \t\n");
  if (*command == '\0' || std::strcmp(command, "cat") == 0 || !program_found(command)) {
    return nullptr;
  }
  pager = {};
  pager.command = command;
  pager.rows = size_of_terminal().rows;
  pager.holding = true;
  pager.fd = -1;
  pager.pid = -1;
  cookie_io_functions_t io{};
  io.write = write_pages;
  return fopencookie(nullptr, "w", io);
}

bool pager_started() { return pager.pid > 0; }

bool pager_quit() { return pager.quit; }

bool close_pager_stream(std::FILE* pages) {
  std::fflush(pages);
  if (pager.holding) release_held(false);
  std::fclose(pages);
  if (pager.pid > 0) {
    close(pager.fd);
    while (waitpid(pager.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return !pager.failed;
}

}  // namespace vantlepack
