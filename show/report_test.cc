// vantleshow's outputs end to end: what reaches a terminal, and how a run
// ends when its pages cannot be written.
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "show/report.h"
#include "tests/program_runner.h"

namespace vantlepack {
namespace {

using testing::run_options;
using testing::run_program;
using testing::run_result;
using testing::scratch_dir;
using testing::write_file;
using namespace std::string_literals;

run_result show(const scratch_dir& dir, const std::vector<std::string>& args,
                const run_options& options = {}) {
  return run_program(VANTLESHOW_PROGRAM, args, dir.path, options);
}

// A number's digits as one word are those that to_chars writes, at every
// count of digits and on each side of every power of ten.
TEST(ShowReport, PutsANumbersDigitsInAWordAsToCharsDoes) {
  std::vector<long> numbers;
  for (long n = 0; n < 2000; ++n) numbers.push_back(n);
  for (long power = 10; power < decimal_word_limit; power *= 10) {
    for (long n = power - 3; n <= power + 3; ++n) numbers.push_back(n);
  }
  for (long n = 2000; n < decimal_word_limit; n = n * 7 + 13) numbers.push_back(n);
  numbers.push_back(decimal_word_limit - 1);
  for (const long n : numbers) {
    char expected[24];
    const auto size =
        static_cast<std::size_t>(std::to_chars(expected, expected + 24, n).ptr - expected);
    const decimal_digits d = decimal_word(n);
    char got[8];
    store_digits(got, d.bytes);
    ASSERT_EQ(static_cast<std::size_t>(d.count), size) << n;
    EXPECT_EQ(std::string(got, size), std::string(expected, size)) << n;
  }
}

// Bytes that a terminal takes for commands: all but the line ends and, with
// --color, the two sequences of reverse video.
std::string commands_for_a_terminal(std::string text) {
  for (const std::string& allowed : {"\x1b[7m"s, "\x1b[m"s}) {
    for (std::size_t at; (at = text.find(allowed)) != std::string::npos;)
      text.erase(at, allowed.size());
  }
  std::string found;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n' && b != '\r') || b == 0x7F || b >= 0x80) found.push_back(c);
  }
  return found;
}

// A hostile file name, page name and cells, in every output: nothing of them
// reaches a terminal raw; to a pipe or a file, --source keeps every byte, as
// converting it again needs.
TEST(ShowReport, NothingFromAFileReachesATerminalRaw) {
  scratch_dir dir;
  const std::string name = "evil\x1b]0;title\a\xC2\x9B.txt";
  const std::string source = "N\x1b[2J\x7F\nrow \x1b]0;x\a\b\x07 end\n`\nOK\nA\tB\n";
  write_file(dir / name, source);
  const run_result packed = run_program(VANTLEPACK_PROGRAM, {name}, dir.path);
  ASSERT_EQ(packed.exit_status, 0);
  const std::string records = "evil\x1b]0;title\a\xC2\x9B.bin";
  for (const std::vector<std::string>& args : {std::vector<std::string>{name},
                                               {"--check", name},
                                               {"--source", name},
                                               {records},
                                               {"--source", records},
                                               {"--color=always", name},
                                               {"--" + name},
                                               {"-\x1b"}}) {
    run_options terminal;
    terminal.stdout_terminal = true;
    terminal.stderr_to_stdout = true;
    std::vector<std::string> pinned = {"--no-pager", "--columns=1"};
    pinned.insert(pinned.end(), args.begin(), args.end());
    const run_result r = show(dir, pinned, terminal);
    EXPECT_EQ(commands_for_a_terminal(r.out), "") << args[0] << ":\n" << r.out;
  }
  // The file name in a header and a diagnostic, escaped wherever they go.
  const run_result piped = show(dir, {name});
  EXPECT_EQ(piped.out.rfind("evil\\x1B]0;title\\x07\\xC2\\x9B.txt: page 1 \"N\\x1B[2J\\x7F\", ", 0),
            0U)
      << piped.out;
  EXPECT_NE(piped.err.find("evil\\x1B]0;title\\x07\\xC2\\x9B.txt:5:2: warning: tab"),
            std::string::npos)
      << piped.err;
  // --source to a file: the very bytes, which convert back into the records.
  const run_result text = show(dir, {"--source", records});
  EXPECT_EQ(text.out, "N\x1b[2J\x7F\nrow \x1b]0;x\a\b\x07 end\n`\nOK\nA\tB\n`\n");
}

// Pages that cannot be written are a failure, told once; a reader that
// leaves ends the run as it ends cat.
TEST(ShowReport, EndsWithStatus2WhenItsPagesCannotBeWritten) {
  scratch_dir dir;
  std::string many;
  for (int i = 0; i < 400; ++i) many += "P" + std::to_string(i) + "\nrow\n`\n";
  write_file(dir / "p.txt", many);
  const struct {
    const char* what;
    run_options options;
    int status;
    int signal;
    std::string err;
  } cases[] = {
      {"closed",
       [] {
         run_options o;
         o.close_stdin_stdout = true;
         return o;
       }(),
       2, 0, "vantleshow: write error: Bad file descriptor\n"},
      {"full",
       [] {
         run_options o;
         o.stdout_path = "/dev/full";
         return o;
       }(),
       2, 0, "vantleshow: write error: No space left on device\n"},
      {"over a file size limit",
       [] {
         run_options o;
         o.stdout_path = "out";
         o.file_size_limit = 4096;
         o.ignore_sigxfsz = false;
         return o;
       }(),
       2, 0, "vantleshow: write error: File too large\n"},
      {"a pipe whose reader leaves",
       [] {
         run_options o;
         o.stdout_pipe_bytes = 10;
         return o;
       }(),
       -1, SIGPIPE, ""},
      {"a pipe whose reader leaves, SIGPIPE ignored",
       [] {
         run_options o;
         o.stdout_pipe_bytes = 10;
         o.ignored_signal = SIGPIPE;
         return o;
       }(),
       2, 0, ""},
  };
  for (const auto& c : cases) {
    const run_result r = show(dir, {"p.txt"}, c.options);
    EXPECT_EQ(r.exit_status, c.status) << c.what;
    EXPECT_EQ(r.signal, c.signal) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  // A check writes no pages, and loses none.
  run_options closed;
  closed.close_stdin_stdout = true;
  EXPECT_EQ(show(dir, {"--check", "p.txt"}, closed).exit_status, 0);
}

}  // namespace
}  // namespace vantlepack
