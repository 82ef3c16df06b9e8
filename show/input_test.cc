// vantleshow's input end to end: every input read once, as it comes, in
// fixed memory, whatever its size or however long its writer takes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace vantlepack {
namespace {

// A build with AddressSanitizer keeps freed memory in quarantine and maps its
// shadow besides: its resident size says nothing of the program's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

using testing::read_file;
using testing::run_options;
using testing::scratch_dir;
using testing::start_program;
using testing::started_program;
using namespace std::string_literals;

// The peak resident memory of a running process, in KiB; -1 when unknown.
long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Files that the process holds open but that no name reaches any more, as
// a temporary file is.
int deleted_files_held(pid_t pid) {
  int n = 0;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.find("(deleted)") != std::string::npos) ++n;
  }
  return n;
}

// Writes `unit` into the pipe `fd` over and over until the reader leaves.
pid_t start_endless_writer(int fd, const std::string& unit) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::string block;
    while (block.size() < 65536) block += unit;
    for (;;) {
      if (write(fd, block.data(), block.size()) <= 0) _exit(0);
    }
  }
  return pid;
}

// An endless input, in every mode: the program reads it in fixed memory and
// writes no file, not even one it has removed; it goes on until stopped, as
// cat /dev/zero does.
TEST(ShowInput, ReadsAnEndlessInputInFixedMemoryAndWritesNoFile) {
  const struct {
    const char* what;
    std::string unit;  // repeated on a pipe; empty for /dev/zero
    std::vector<std::string> args;
  } cases[] = {
      {"/dev/zero, checked", "", {"--check", "/dev/zero"}},
      {"/dev/zero, shown", "", {"/dev/zero"}},
      {"/dev/zero, as a source", "", {"--source", "-t", "/dev/zero"}},
      {"a source on a pipe, shown", "P1 title\n  HI\nrow two\n`\n", {"-"}},
      {"a source on a pipe, checked", "P1\nx\xC3\n\n  HI\n`\n", {"--check", "-"}},
      {"a source on a pipe, as a source", "P1\nabc\n`\n", {"--source", "-"}},
      {"records on a pipe, shown", "\x05\x00\x50\xB1\xFF"s, {"-"}},
      {"records on a pipe, as a source", "\x07\x00\x50\xB1\x41\x42\xFF"s, {"-s", "-r", "-"}},
  };
  // All at once, so that one wait serves them all.
  struct running {
    scratch_dir dir;
    scratch_dir temporary;
    started_program program;
    pid_t writer = -1;
  };
  std::vector<running> runs(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    running& run = runs[i];
    run_options o;
    o.stdout_path = "/dev/null";
    o.stderr_path = "/dev/null";
    o.environment = {"TMPDIR=" + run.temporary.path};
    int fds[2] = {-1, -1};
    if (!cases[i].unit.empty()) {
      ASSERT_EQ(pipe(fds), 0);
      run.writer = start_endless_writer(fds[1], cases[i].unit);
      close(fds[1]);
      o.input_fd = fds[0];
    }
    run.program = start_program(VANTLESHOW_PROGRAM, cases[i].args, run.dir.path, o);
    if (fds[0] >= 0) close(fds[0]);
  }
  usleep(1500 * 1000);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    running& run = runs[i];
    const char* what = cases[i].what;
    const long peak = peak_kib(run.program.pid);
    const int deleted = deleted_files_held(run.program.pid);
    kill(run.program.pid, SIGTERM);
    const testing::run_result r = finish_program(run.program);
    if (run.writer > 0) {
      kill(run.writer, SIGKILL);
      waitpid(run.writer, nullptr, 0);
    }
    EXPECT_EQ(r.signal, SIGTERM) << what << ": it was still reading";
    EXPECT_GT(peak, 0) << what;
    // Under an emulator, the size is the emulator's own.
    if (!sanitized && testing::emulator_prefix().empty()) {
      EXPECT_LE(peak, 2048) << what << ": peak resident KiB";
    }
    EXPECT_EQ(deleted, 0) << what << ": a removed file held open";
    EXPECT_TRUE(std::filesystem::is_empty(run.temporary.path)) << what;
  }
}

// On a FIFO whose writer holds it open, each page shows as soon as it is
// whole, while the writer is still to send the rest.
TEST(ShowInput, ShowsEachPageOfAFifoAsSoonAsItIsWhole) {
  const struct {
    const char* name;
    std::string first;  // a whole page
    std::string shown;  // what shows of it
  } cases[] = {
      {"live.txt", "P1 title\n  HI\n`\n", "live.txt: page 1 \"P1\", 8 bytes\n"},
      {"live.bin", "\x05\x00\x50\xB1\xFF"s, "live.bin: page 1 \"P1\", 5 bytes\n"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    ASSERT_EQ(mkfifo((dir / c.name).c_str(), 0600), 0);
    run_options o;
    o.stdout_path = dir / "shown";
    started_program program = start_program(VANTLESHOW_PROGRAM, {c.name}, dir.path, o);
    const int writer = open((dir / c.name).c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, c.first.data(), c.first.size()), static_cast<ssize_t>(c.first.size()));
    bool shown = false;
    for (int i = 0; i < 10000 && !shown; ++i) {
      shown = read_file(dir / "shown").rfind(c.shown, 0) == 0;
      if (!shown) usleep(1000);
    }
    EXPECT_TRUE(shown) << c.name << ": shown so far: " << read_file(dir / "shown");
    close(writer);
    EXPECT_EQ(finish_program(program).exit_status, 0) << c.name;
  }
}

}  // namespace
}  // namespace vantlepack
