// --list and --page end to end: a table of files and selections, with what
// each prints and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace vantlepack {
namespace {

using testing::run_program;
using testing::run_result;
using testing::scratch_dir;
using testing::write_file;
using namespace std::string_literals;

// The list line of a page, as --list writes it.
std::string line(const std::string& file, int number, const std::string& quoted_name,
                 const std::string& place, const std::string& warnings = "") {
  std::string name_field = quoted_name;
  name_field.resize(std::max<std::size_t>(name_field.size(), 44), ' ');
  return file + ":" + std::to_string(number) + ":  " + name_field + "  " + place +
         (warnings.empty() ? "" : "  " + warnings) + "\n";
}

TEST(ShowList, ListsAndSelectsThePagesOfEachFile) {
  scratch_dir dir;
  // STATUS twice, a page named 2024, a row that loses text, a nameless page
  // that a display reads otherwise, and a tab.
  write_file(dir / "a.txt", "MENU\n  1 News\n`\nSTATUS\nok\n`\n2024\nyear" + std::string(40, 'x') +
                                "\n`\nSTATUS\nagain\n`\n\n  HI\n`\nA-B\n\tz\n");
  ASSERT_EQ(run_program(VANTLEPACK_PROGRAM, {"a.txt"}, dir.path).exit_status, 0);
  write_file(dir / "cut.bin", "\x05\x00\x50\xB1\xFF\x09\x00"s);
  const std::string a1 = line("a.txt", 1, "\"MENU\"", "line         1");
  const std::string a2 = line("a.txt", 2, "\"STATUS\"", "line         4");
  const std::string a3 = line("a.txt", 3, "\"2024\"", "line         7", "2 warnings");
  const std::string a4 = line("a.txt", 4, "\"STATUS\"", "line        10");
  // The name that a display reads, as a picture's header shows it.
  const std::string a5 = line("a.txt", 5, "\"\\x02\"", "line        13", "2 warnings");
  const std::string a6 = line("a.txt", 6, "\"A-B\"", "line        16", "1 warning");
  const std::string b1 = line("a.bin", 1, "\"MENU\"", "offset         0   14 bytes");
  const std::string b2 = line("a.bin", 2, "\"STATUS\"", "offset        14   11 bytes");
  const std::string b5 = line("a.bin", 5, "\"\\x02\"", "offset        88    6 bytes");
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string err;  // "" for any: the warnings are the check's own tests'
  } cases[] = {
      {{"-l", "a.txt"}, a1 + a2 + a3 + a4 + a5 + a6, 0, ""},
      {{"-l", "-p", "2,5", "a.txt"}, a2 + a5, 0, ""},
      {{"-l", "--page=STATUS", "a.txt"}, a2 + a4, 0, ""},
      {{"-l", "-p", "=2024", "a.txt"}, a3, 0, ""},
      {{"-l", "-p", "2024", "a.txt"}, "", 1, "vantleshow: no page selected by '2024'\n"},
      {{"-l", "-p", "5-", "a.txt"}, a5 + a6, 0, ""},
      {{"-l", "-p", "3-4,A-B", "a.txt"}, a3 + a4 + a6, 0, ""},
      {{"-l", "-p", "1", "-p", "9", "a.bin"}, b1, 1, "vantleshow: no page selected by '9'\n"},
      {{"-l", "-p", "1-2,5", "a.bin"}, b1 + b2 + b5, 0, ""},
      // A term selects if it selects in any file.
      {{"-l", "-p", "2", "a.txt", "cut.bin"},
       a2,
       1,
       "cut.bin: offset 5: record of 9 bytes runs past the end of the file\n"},
      {{"-l", "cut.bin"},
       line("cut.bin", 1, "\"P1\"", "offset         0    5 bytes"),
       1,
       "cut.bin: offset 5: record of 9 bytes runs past the end of the file\n"},
  };
  for (const auto& c : cases) {
    const run_result r = run_program(VANTLESHOW_PROGRAM, c.args, dir.path);
    const std::string what = c.args[1] + " " + c.args.back();
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.exit_status, c.status) << what;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << what;
    }
  }
  // With --check, the list goes to standard output and the warnings to
  // standard error, and the warnings fail the run.
  const run_result checked =
      run_program(VANTLESHOW_PROGRAM, {"-l", "-c", "-p", "3", "a.txt"}, dir.path);
  EXPECT_EQ(checked.out, a3);
  EXPECT_EQ(
      checked.err,
      "a.txt:8:40: warning: text past the 39th column of a row is dropped; shorten the row "
      "[row-too-long]\n"
      "a.txt:8:42: warning: line is longer than 41 bytes, and from here it is read as a line of "
      "its own; split the line [long-line]\n");
  EXPECT_EQ(checked.exit_status, 1);
  // A selection keeps the pictures, the sources and the checks of the others out.
  const run_result source =
      run_program(VANTLESHOW_PROGRAM, {"-s", "-p", "STATUS", "a.txt"}, dir.path);
  EXPECT_EQ(source.out, "STATUS\nok\n`\nSTATUS\nagain\n`\n");
  EXPECT_EQ(source.err, "");
}

TEST(ShowList, RefusesABadSelectionOrABadPairOfOutputs) {
  scratch_dir dir;
  write_file(dir / "a.txt", "A\nx\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-p", "0"},
                                               {"-p", "7-3"},
                                               {"-p", "3-x"},
                                               {"-p", "1,,2"},
                                               {"--page"},
                                               {"--columns=0"},
                                               {"--columns=x"},
                                               {"-l", "-s"},
                                               {"-l", "--html"},
                                               {"--html", "-s"},
                                               {"--html", "-c"}}) {
    std::vector<std::string> with_file = args;
    with_file.emplace_back("a.txt");
    const run_result r = run_program(VANTLESHOW_PROGRAM, with_file, dir.path);
    EXPECT_EQ(r.exit_status, 2) << args[0] << " " << args.back();
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find("Try 'vantleshow --help' for more information.\n"), std::string::npos)
        << args[0] << ": " << r.err;
  }
}

}  // namespace
}  // namespace vantlepack
