// Where a page source's warnings go on a terminal whose pages are paged:
// into the pager beside their pages, as they stand without a pager, and a
// count of them once the pager has ended. End to end, on a pseudo-terminal
// with a stub pager that keeps what it reads.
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

// A page with a line too long for a row (two warnings: text past the 39th
// column, and past the 41st byte) and a tab (one). `pages` of them, and a
// last page with one warning, a row past the 24th.
std::string source_warned(int pages) {
  std::string s;
  for (int i = 1; i <= pages; ++i) {
    s += "P" + std::to_string(i) + "\n" + std::string(45, 'x') + "\n\tTAB\n`\n";
  }
  s += "LAST\n";
  for (int row = 0; row < 25; ++row) s += "r" + std::to_string(row) + "\n";
  return s;
}

struct paging_folder {
  scratch_dir dir;
  paging_folder() {
    write_file(dir / "stub", "#!/bin/sh\ncat > " + dir / "paged" + "\n");
    chmod((dir / "stub").c_str(), 0755);
  }
};

// The run on a terminal of 80 by 24, both standard output and standard
// error on it unless `err_file` sends standard error to a file.
run_result on_terminal(const paging_folder& f, const std::vector<std::string>& args, bool pager,
                       const std::string& err_file = "") {
  run_options o;
  o.stdout_terminal = true;
  o.stderr_to_stdout = err_file.empty();
  o.stderr_path = err_file;
  o.environment = {pager ? "VANTLESHOW_PAGER=" + f.dir / "stub" : "VANTLESHOW_PAGER=cat", "PAGER",
                   "LESS", "COLUMNS", "LINES"};
  std::remove((f.dir / "paged").c_str());
  return run_program(VANTLESHOW_PROGRAM, args, f.dir.path, o);
}

int warning_lines(const std::string& text) {
  int n = 0;
  for (std::size_t at = text.find(": warning: "); at != std::string::npos;
       at = text.find(": warning: ", at + 1)) {
    ++n;
  }
  return n;
}

TEST(ShowWarnings, GoIntoThePagerBesideTheirPagesAndAreCountedAfterIt) {
  paging_folder f;
  const struct {
    const char* what;
    std::string source;
    std::vector<std::string> args;
  } cases[] = {
      {"pictures", source_warned(2), {"pages.txt"}},
      {"pictures side by side", source_warned(3), {"--columns=2", "pages.txt"}},
      {"lines", source_warned(30), {"-l", "pages.txt"}},
      {"source text", source_warned(9), {"-s", "pages.txt"}},
      {"one warning", source_warned(0), {"pages.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(f.dir / "pages.txt", c.source);
    // Without a pager, the terminal shows each warning beside its page.
    const run_result unpaged = on_terminal(f, c.args, false);
    ASSERT_EQ(unpaged.exit_status, 0);
    const int n = warning_lines(unpaged.out);
    ASSERT_GT(n, 0);
    const run_result paged = on_terminal(f, c.args, true);
    EXPECT_EQ(paged.exit_status, 0);
    EXPECT_EQ(read_file(f.dir / "paged"), unpaged.out);
    EXPECT_EQ(paged.out, "vantleshow: pages.txt: " + std::to_string(n) +
                             (n == 1 ? " warning\n" : " warnings\n"));
  }
  // The count of one is said so.
  EXPECT_EQ(on_terminal(f, {"pages.txt"}, true).out, "vantleshow: pages.txt: 1 warning\n");
}

TEST(ShowWarnings, StayOnStandardErrorWhereNoPagerShowsThem) {
  paging_folder f;
  write_file(f.dir / "pages.txt", source_warned(2));
  write_file(f.dir / "short.txt", "P\n" + std::string(45, 'x') + "\n");
  const std::string warning = "pages.txt:2:40: warning: ";

  // A check shows no pages: its warnings are its output, on standard error.
  const run_result check = on_terminal(f, {"-c", "pages.txt"}, true);
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_EQ(check.out.rfind(warning, 0), 0u) << check.out;
  EXPECT_EQ(warning_lines(check.out), 7);
  EXPECT_FALSE(exists(f.dir / "paged"));

  // Standard error sent to a file takes them, and no count is told.
  const run_result to_file = on_terminal(f, {"pages.txt"}, true, f.dir / "err");
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(warning_lines(read_file(f.dir / "paged")), 0);
  EXPECT_EQ(warning_lines(read_file(f.dir / "err")), 7);
  EXPECT_EQ(read_file(f.dir / "err").find("vantleshow:"), std::string::npos);

  // Output shorter than the terminal is not paged: as without a pager.
  const run_result unpaged = on_terminal(f, {"-l", "short.txt"}, false);
  const run_result short_paged = on_terminal(f, {"-l", "short.txt"}, true);
  EXPECT_EQ(warning_lines(unpaged.out), 2);
  EXPECT_EQ(short_paged.out, unpaged.out);
  EXPECT_FALSE(exists(f.dir / "paged"));
}

}  // namespace
}  // namespace vantlepack
