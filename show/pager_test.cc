// Pictures side by side and the pager, end to end on a pseudo-terminal of a
// chosen size, with a stub pager that records what it was given.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace vantlepack {
namespace {

using testing::await;
using testing::await_end;
using testing::exists;
using testing::finish_program;
using testing::read_file;
using testing::run_options;
using testing::run_program;
using testing::run_result;
using testing::scratch_dir;
using testing::start_program;
using testing::started_program;
using testing::type_on_terminal;
using testing::write_file;

// A folder with the example's records and a stub pager: it notes LESS and
// its arguments in pager.log and keeps what it reads in `paged`, or only
// its first 100 bytes when asked to quit early.
struct paging_folder {
  scratch_dir dir;
  paging_folder() {
    write_file(dir / "pages.txt", read_file(VANTLEPACK_EXAMPLES "/pages.txt"));
    EXPECT_EQ(run_program(VANTLEPACK_PROGRAM, {"pages.txt"}, dir.path).exit_status, 0);
    write_file(dir / "stub",
               "#!/bin/sh\n"
               "printf 'LESS=%s args=%s\\n' \"${LESS-unset}\" \"$*\" > pager.log\n"
               "if [ \"$1\" = quit ]; then head -c 100 > paged; else cat > paged; fi\n");
    chmod((dir / "stub").c_str(), 0755);
  }
  std::string stub() const { return dir / "stub"; }
};

run_options terminal_options(const std::vector<std::string>& environment, int columns = 100) {
  run_options o;
  o.stdout_terminal = true;
  o.terminal_columns = columns;
  o.terminal_rows = 24;
  o.environment = environment;
  // The caller's own settings must not leak in.
  for (const char* name : {"VANTLESHOW_PAGER", "PAGER", "LESS"}) {
    bool set = false;
    for (const std::string& e : environment) set = set || e.rfind(std::string(name) + "=", 0) == 0;
    if (!set) o.environment.emplace_back(name);
  }
  return o;
}

run_result on_terminal(const paging_folder& f, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment, int columns = 100) {
  return run_program(VANTLESHOW_PROGRAM, args, f.dir.path, terminal_options(environment, columns));
}

void write_script(const std::string& path, const std::string& text) {
  write_file(path, text);
  chmod(path.c_str(), 0755);
}

// The pid that a stub pager wrote to `file`, once it has; 0 before.
pid_t pid_in(const std::string& file) {
  return static_cast<pid_t>(std::atol(read_file(file).c_str()));
}

// vantleshow started on a terminal, reading a pipe that the test holds
// open: the run waits for more input once it has shown what it was given.
struct waiting_run {
  started_program program;
  int input = -1;
  waiting_run(const paging_folder& f, run_options o, const std::string& given) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    o.input_fd = ends[0];
    program = start_program(VANTLESHOW_PROGRAM, {"-"}, f.dir.path, o);
    close(ends[0]);
    input = ends[1];
    EXPECT_EQ(write(input, given.data(), given.size()), static_cast<ssize_t>(given.size()));
  }
  // Ends the run and its pager, which a test has seen stuck, so that the
  // terminal closes.
  void stop(const std::string& pager_pid_file) const {
    kill(program.pid, SIGKILL);
    const pid_t pager = pid_in(pager_pid_file);
    if (pager > 0) kill(pager, SIGKILL);
  }
  ~waiting_run() {
    if (!program.ended && program.pid > 0) kill(program.pid, SIGKILL);
    close(input);
    finish_program(program);
  }
  waiting_run(const waiting_run&) = delete;
  waiting_run& operator=(const waiting_run&) = delete;
};

std::string piped(const paging_folder& f, const std::vector<std::string>& args) {
  return run_program(VANTLESHOW_PROGRAM, args, f.dir.path).out;
}

TEST(ShowPager, PagesOutputTallerThanTheTerminal) {
  paging_folder f;
  // As wide as two pictures and their gap: two side by side.
  const std::string pictures = piped(f, {"--columns=2", "pages.bin"});
  const struct {
    const char* what;
    std::vector<std::string> environment;
    std::string log;
  } cases[] = {
      {"VANTLESHOW_PAGER", {"VANTLESHOW_PAGER=" + f.stub()}, "LESS=FRX args=\n"},
      {"PAGER", {"PAGER=" + f.stub()}, "LESS=FRX args=\n"},
      {"LESS of the user's", {"PAGER=" + f.stub(), "LESS=X"}, "LESS=X args=\n"},
      {"a command with arguments", {"VANTLESHOW_PAGER=" + f.stub() + " -R"}, "LESS=FRX args=-R\n"},
      // What the shell expands first is the shell's to find.
      {"an assignment before it", {"VANTLESHOW_PAGER=LESS=-R " + f.stub()}, "LESS=-R args=\n"},
      {"a variable", {"STUB_HOME=" + f.dir.path, "PAGER=$STUB_HOME/stub"}, "LESS=FRX args=\n"},
      {"a tilde", {"HOME=" + f.dir.path, "PAGER=~/stub -x"}, "LESS=FRX args=-x\n"},
  };
  for (const auto& c : cases) {
    std::remove((f.dir / "pager.log").c_str());
    const run_result r = on_terminal(f, {"pages.bin"}, c.environment);
    EXPECT_EQ(r.exit_status, 0) << c.what;
    EXPECT_EQ(r.out, "") << c.what << ": the pager took it all";
    EXPECT_EQ(read_file(f.dir / "paged"), pictures) << c.what;
    EXPECT_EQ(read_file(f.dir / "pager.log"), c.log) << c.what;
  }
}

TEST(ShowPager, ShowsOutputStraightWhereThereIsNoPagerOrNoNeed) {
  paging_folder f;
  const std::string pictures = piped(f, {"--columns=2", "pages.bin"});
  const std::string list = piped(f, {"--list", "pages.bin"});
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string out;
  } cases[] = {
      {"shorter than the terminal", {"--list", "pages.bin"}, {"PAGER=" + f.stub()}, list},
      {"--no-pager", {"--no-pager", "pages.bin"}, {"PAGER=" + f.stub()}, pictures},
      {"an empty pager", {"pages.bin"}, {"VANTLESHOW_PAGER=", "PAGER=" + f.stub()}, pictures},
      {"cat", {"pages.bin"}, {"PAGER=cat"}, pictures},
      {"a pager not found", {"pages.bin"}, {"PAGER=no-such-pager-anywhere"}, pictures},
  };
  for (const auto& c : cases) {
    std::remove((f.dir / "pager.log").c_str());
    const run_result r = on_terminal(f, c.args, c.environment);
    EXPECT_EQ(r.exit_status, 0) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_FALSE(exists(f.dir / "pager.log")) << c.what << ": no pager was to start";
  }
}

// A reader who quits the pager early has lost nothing: status 0, no word.
TEST(ShowPager, AReaderWhoQuitsThePagerEarlyLosesNothing) {
  paging_folder f;
  std::string many;
  for (int i = 0; i < 300; ++i) many += "P" + std::to_string(i) + "\nrow\n`\n";
  write_file(f.dir / "many.txt", many);
  const run_result r = on_terminal(f, {"many.txt"}, {"PAGER=" + f.stub() + " quit"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(f.dir / "paged").size(), 100U);
}

// Once the pager has ended, it has been waited for, and Ctrl-C or Ctrl-\ typed
// at the terminal ends a run whose input is still pending.
TEST(ShowPager, ATypedSignalEndsTheRunOnceThePagerHasEnded) {
  paging_folder f;
  // Takes 30 lines and ends, as a reader who quits does, while the run
  // waits for more input and writes nothing that would tell it.
  write_script(f.dir / "short", "#!/bin/sh\necho $$ > pager.pid\nhead -n 30 > paged\n");
  const std::string pages = read_file(f.dir / "pages.txt");
  for (const auto& [key, signal] : {std::pair{"\x03", SIGINT}, std::pair{"\x1c", SIGQUIT}}) {
    std::remove((f.dir / "pager.pid").c_str());
    run_options o = terminal_options({"VANTLESHOW_PAGER=" + (f.dir / "short")});
    o.terminal_keys_signal = true;
    waiting_run run(f, o, pages);
    pid_t pager = 0;
    EXPECT_TRUE(await(
        [&] {
          pager = pid_in(f.dir / "pager.pid");
          return pager > 0 && !exists("/proc/" + std::to_string(pager));
        },
        20))
        << signal << ": the pager was left a zombie";
    type_on_terminal(run.program, key);
    const bool ended = await_end(run.program, 20);
    EXPECT_TRUE(ended) << signal << ": the key was ignored";
    if (!ended) run.stop(f.dir / "pager.pid");
    EXPECT_EQ(finish_program(run.program).signal, signal);
  }
}

// SIGTERM or SIGHUP while the pager runs: the pages stop, the pager's input
// ends, and the run waits for the pager before the signal ends it.
TEST(ShowPager, AFatalSignalWaitsForThePagerThenEndsTheRun) {
  paging_folder f;
  // Notes the end of its input, then stays until the test lets it go.
  write_script(f.dir / "slow",
               "#!/bin/sh\necho $$ > pager.pid\ncat > paged\n: > eof\n"
               "while [ ! -e go ]; do sleep 0.01; done\n");
  const std::string pages = read_file(f.dir / "pages.txt");
  for (const int signal : {SIGTERM, SIGHUP}) {
    for (const char* file : {"pager.pid", "eof", "go"}) std::remove((f.dir / file).c_str());
    waiting_run run(f, terminal_options({"VANTLESHOW_PAGER=" + (f.dir / "slow")}), pages);
    ASSERT_TRUE(await([&] { return pid_in(f.dir / "pager.pid") > 0; }, 20)) << signal;
    kill(run.program.pid, signal);
    EXPECT_TRUE(await([&] { return exists(f.dir / "eof"); }, 20))
        << signal << ": the pager's input did not end";
    EXPECT_FALSE(await_end(run.program, 0)) << signal << ": the run ended before its pager";
    write_file(f.dir / "go", "");
    const bool ended = await_end(run.program, 20);
    EXPECT_TRUE(ended) << signal;
    if (!ended) run.stop(f.dir / "pager.pid");
    EXPECT_EQ(finish_program(run.program).signal, signal);
  }
}

// A pager that is found but cannot start is told; started directly, its
// failure is known before any page, which then goes to the terminal; through
// the shell, the shell's 126 or 127 tells it, after the pages are lost.
TEST(ShowPager, TellsAPagerThatCannotStart) {
  paging_folder f;
  write_script(f.dir / "bad\x01", "#!/no/such/interpreter\n");
  mkdir((f.dir / "bin").c_str(), 0755);
  mkdir((f.dir / "bin/pg").c_str(), 0755);
  const std::string pictures = piped(f, {"--columns=2", "pages.bin"});
  const std::string told = "vantleshow: cannot run the pager ";
  const struct {
    const char* what;
    std::vector<std::string> environment;
    std::string err;  // how it ends
    std::string out;
    int status;
    int ignored = 0;  // a signal the run starts with ignored
  } cases[] = {
      {"a missing interpreter",
       {"VANTLESHOW_PAGER=./bad\x01"},
       told + "'./bad\\x01': No such file or directory\n",
       pictures,
       0},
      {"a folder on PATH",
       {"PATH=" + (f.dir / "bin") + ":/usr/bin:/bin", "PAGER=pg"},
       told + "'pg': Permission denied\n",
       pictures,
       0},
      {"not found by the shell",
       {"HOME=" + f.dir.path, "PAGER=~/missing -R"},
       told + "'~/missing -R': the shell did not find it (status 127)\n",
       "",
       2},
      {"not run by the shell",
       {"HOME=" + f.dir.path, "PAGER=$HOME/bin/pg"},
       told + "'$HOME/bin/pg': the shell could not run it (status 126)\n",
       "",
       2},
      // An ignored SIGCHLD would let the shell's status go unseen.
      {"not found by the shell, SIGCHLD ignored",
       {"HOME=" + f.dir.path, "PAGER=~/missing"},
       told + "'~/missing': the shell did not find it (status 127)\n",
       "",
       2,
       SIGCHLD},
  };
  for (const auto& c : cases) {
    run_options o = terminal_options(c.environment);
    o.ignored_signal = c.ignored;
    const run_result r = run_program(VANTLESHOW_PROGRAM, {"pages.bin"}, f.dir.path, o);
    EXPECT_EQ(r.exit_status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    ASSERT_GE(r.err.size(), c.err.size()) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err) << c.what;
    // Started directly, the failure is all that is told.
    if (c.status == 0) {
      EXPECT_EQ(r.err, c.err) << c.what;
    }
  }
}

// $COLUMNS of any size, where the terminal tells none, gives as many
// pictures side by side as a row holds.
TEST(ShowPager, TakesAnyWidthFromColumns) {
  paging_folder f;
  std::string many;
  for (int i = 0; i < 65; ++i) many += "P" + std::to_string(i) + "\nrow\n`\n";
  write_file(f.dir / "many.txt", many);
  const std::string widest = piped(f, {"--columns=64", "many.txt"});
  for (const char* columns : {"2147483647", "99999999999999999999999", "2147483646"}) {
    run_options o = terminal_options({std::string("COLUMNS=") + columns, "LINES=2147483647"}, 0);
    o.terminal_rows = 0;
    const run_result r =
        run_program(VANTLESHOW_PROGRAM, {"--no-pager", "--color=never", "many.txt"}, f.dir.path, o);
    EXPECT_EQ(r.exit_status, 0) << columns;
    // Rows of 64 pictures are some 3000 columns wide: told by their first line.
    EXPECT_TRUE(r.out == widest) << columns << ": " << r.out.substr(0, r.out.find('\n'));
  }
}

// Side by side, each header is cut to its picture's width, and the list of
// unprintable cells below it wraps within that width; to a pipe, one below
// the other, as ever, unless --columns asks.
TEST(ShowPager, StandsPicturesSideBySideAsTheTerminalFits) {
  paging_folder f;
  write_file(
      f.dir / "marks.txt",
      "A_NAME_THAT_IS_LONG_ENOUGH_TO_BE_CUT_HER\n\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C\n`\n"
      "B\nplain\n`\nC\nthird\n");
  const std::string three = piped(f, {"--columns=3", "marks.txt"});
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < three.size();) {
    const std::size_t end = three.find('\n', at);
    lines.push_back(three.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(lines.size(), 33U);
  EXPECT_EQ(lines[0],
            "marks.txt: page 1 \"A_NAME_THAT_IS_LONG_ENOUG  marks.txt: page 2 \"B\", 9 bytes      "
            "          marks.txt: page 3 \"C\", 9 bytes");
  EXPECT_EQ(lines[4].substr(0, 56), "  1|..........                             |    1|plain ");
  EXPECT_EQ(lines[29], "    unprintable: 1:1 0x01 1:2 0x02 1:3 0x03");
  EXPECT_EQ(lines[30], "    1:4 0x04 1:5 0x05 1:6 0x06 1:7 0x07");
  EXPECT_EQ(lines[31], "    1:8 0x08 and 2 more");
  EXPECT_EQ(lines[32], "");
  // One below the other to a pipe, byte for byte as ever.
  EXPECT_EQ(piped(f, {"marks.txt"}), piped(f, {"--columns=1", "marks.txt"}));
  // On a terminal too narrow for two, one; as wide as three, three.
  EXPECT_EQ(on_terminal(f, {"--no-pager", "--color=never", "marks.txt"}, {}, 89).out,
            piped(f, {"--columns=1", "marks.txt"}));
  EXPECT_EQ(on_terminal(f, {"--no-pager", "--color=never", "marks.txt"}, {}, 136).out, three);
}

}  // namespace
}  // namespace vantlepack
