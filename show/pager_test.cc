// Pictures side by side and the pager, end to end on a pseudo-terminal of a
// chosen size, with a stub pager that records what it was given.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace vantlepack {
namespace {

using testing::exists;
using testing::read_file;
using testing::run_options;
using testing::run_program;
using testing::run_result;
using testing::scratch_dir;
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

run_result on_terminal(const paging_folder& f, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment, int columns = 100) {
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
  return run_program(VANTLESHOW_PROGRAM, args, f.dir.path, o);
}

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
