// --list and --page end to end: a table of files and selections, with what
// each prints and its exit status.
#include <gtest/gtest.h>

#include <cstdio>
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

// The list line of a page, as --list writes it, its name padded to `width`.
std::string line(const std::string& file, int number, const std::string& quoted_name,
                 const std::string& place, const std::string& warnings = "",
                 std::size_t width = 10) {
  std::string name_field = quoted_name;
  name_field.resize(std::max(name_field.size(), width), ' ');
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

// The name field is as wide as the widest quoted name of the whole run, in
// every file, and 10 columns at least: names of 20 bytes fit 80 columns.
TEST(ShowList, PadsTheNamesToTheWidestOfTheRun) {
  scratch_dir dir;
  write_file(dir / "short.txt", "A\nx\n`\nBC\ny\n");
  const std::string twenty(20, 'N');
  write_file(dir / "long.txt", "C\nz\n`\n" + twenty + "\nw\n`\n" + twenty.substr(1) + "\n\tq\n");
  const run_result alone = run_program(VANTLESHOW_PROGRAM, {"-l", "short.txt"}, dir.path);
  EXPECT_EQ(alone.out, line("short.txt", 1, "\"A\"", "line         1") +
                           line("short.txt", 2, "\"BC\"", "line         4"));
  const run_result both =
      run_program(VANTLESHOW_PROGRAM, {"-l", "short.txt", "long.txt"}, dir.path);
  const std::string tab_warning = "1 warning";
  EXPECT_EQ(both.out, line("short.txt", 1, "\"A\"", "line         1", "", 22) +
                          line("short.txt", 2, "\"BC\"", "line         4", "", 22) +
                          line("long.txt", 1, "\"C\"", "line         1", "", 22) +
                          line("long.txt", 2, "\"" + twenty + "\"", "line         4", "", 22) +
                          line("long.txt", 3, "\"" + twenty.substr(1) + "\"", "line         7",
                               tab_warning, 22));
  for (std::size_t at = 0; at < both.out.size();) {
    const std::size_t end = both.out.find('\n', at);
    EXPECT_LE(end - at, 80U) << both.out.substr(at, end - at);
    at = end + 1;
  }
  // As records, with an offset and a size, the line still fits.
  ASSERT_EQ(run_program(VANTLEPACK_PROGRAM, {"long.txt"}, dir.path).exit_status, 0);
  const run_result records =
      run_program(VANTLESHOW_PROGRAM, {"-l", "-p", "2", "long.bin"}, dir.path);
  EXPECT_EQ(records.out,
            line("long.bin", 2, "\"" + twenty + "\"", "offset         5   24 bytes", "", 22));
  EXPECT_LE(records.out.size(), 81U);
}

// A run with more lines than memory holds (some thousands) still pads every
// name to the widest of the run, one that comes last, and keeps each file's
// label and the order of the lines, across the files.
TEST(ShowList, PadsAListLargerThanItsStoreToTheWidest) {
  scratch_dir dir;
  std::string first;
  const int pages = 3000;
  for (int i = 1; i <= pages; ++i) {
    first += "P" + std::to_string(i) + "\nx\n`\n";
  }
  const std::string widest(30, 'W');
  write_file(dir / "first.txt", first);
  write_file(dir / "second.txt", "Q\ny\n`\n" + widest + "\nz\n");
  const run_result r = run_program(VANTLESHOW_PROGRAM, {"-l", "first.txt", "second.txt"}, dir.path);
  std::string expected;
  for (int i = 1; i <= pages; ++i) {
    char place[32];
    std::snprintf(place, sizeof place, "line %9d", 3 * i - 2);
    expected += line("first.txt", i, "\"P" + std::to_string(i) + "\"", place, "", 32);
  }
  expected += line("second.txt", 1, "\"Q\"", "line         1", "", 32) +
              line("second.txt", 2, "\"" + widest + "\"", "line         4", "", 32);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
}

// A term that starts with '=' is a name to the end of its argument, commas
// and all; one of digits and a hyphen is a range, a malformed one an error.
TEST(ShowList, SelectsANameWithCommasOrOfARangesShape) {
  scratch_dir dir;
  write_file(dir / "n.txt", "A,B\nx\n`\nA\ny\n`\nB\nz\n`\n3-x\nw\n");
  const std::string ab = line("n.txt", 1, "\"A,B\"", "line         1");
  const std::string a = line("n.txt", 2, "\"A\"", "line         4");
  const std::string b = line("n.txt", 3, "\"B\"", "line         7");
  const std::string range = line("n.txt", 4, "\"3-x\"", "line        10");
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string err;
  } cases[] = {
      {{"-p", "=A,B"}, ab, 0, ""},
      {{"-p", "A,B"}, a + b, 0, ""},
      {{"-p", "4,=A,B"}, ab + range, 0, ""},
      {{"-p", "=A,"}, "", 1, "vantleshow: no page selected by '=A,'\n"},
      {{"-p", "=3-x"}, range, 0, ""},
      {{"-p", "3-"}, b + range, 0, ""},
      {{"-p", "3-x"},
       "",
       2,
       "vantleshow: invalid page selection '3-x': a range is FIRST-LAST or FIRST-\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-l"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.emplace_back("n.txt");
    const run_result r = run_program(VANTLESHOW_PROGRAM, args, dir.path);
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.exit_status, c.status) << c.args.back();
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args.back();
  }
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
                                               {"--columns=99999999999999999999"},
                                               {"--columns=4294967297"},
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
