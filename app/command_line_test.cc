// The program end to end: arguments, messages, exit status and files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

constexpr int failed = 255;  // -1 as a shell sees it
const std::string page_source = "P1 title\nAB\n`\nP2\n  C\n";
const std::string page_records("\x07\x00\x50\xB1\x41\x42\xFF\x07\x00\x50\xB2\x82\x43\xFF", 14);
const std::string page_messages = "Vantle Page: P1.\nVantle Page: P2.\n";

run_result run(const scratch_dir& dir, const std::vector<std::string>& args,
               const run_options& options = {}) {
  run_result r = run_program(VANTLEPACK_PROGRAM, args, dir.path, options);
  EXPECT_EQ(r.err, "") << "nothing is ever written to standard error";
  return r;
}

std::string converted(const std::string& output) { return "Output filename is " + output + ".\n"; }
std::string cannot_open(const std::string& path) {
  return "vantlepack: Could not open file - '" + path + "'.\n";
}

TEST(CommandLine, WithoutArgumentsPrintsUsageAndTouchesNoFile) {
  scratch_dir dir;
  const run_result r = run(dir, {});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Usage: vantlepack <file>\n\nvantlepack page record converter, Version 0.1\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(CommandLine, ConvertsAndIgnoresFurtherArguments) {
  scratch_dir dir;
  write_file(dir / "pages.txt", page_source);
  const run_result r = run(dir, {"pages.txt", "other.txt", "-x"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, converted("pages.bin") + page_messages);
  EXPECT_EQ(read_file(dir / "pages.bin"), page_records);
  EXPECT_FALSE(exists(dir / "other.bin"));
  EXPECT_EQ(read_file(dir / "pages.txt"), page_source);
}

TEST(CommandLine, DerivesTheOutputBesideAnInputInAnotherFolder) {
  scratch_dir dir;
  mkdir((dir / "src.d").c_str(), 0700);
  write_file(dir / "src.d/pages", page_source);
  const run_result r = run(dir, {"src.d/pages"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, converted("src.d/pages.bin") + page_messages);
  EXPECT_EQ(read_file(dir / "src.d/pages.bin").size(), 14u);
}

TEST(CommandLine, ASourceWithoutPagesLeavesAnEmptyRecordFile) {
  scratch_dir dir;
  write_file(dir / "none.txt", "`\n`\n");
  write_file(dir / "none.bin", "old contents");
  const run_result r = run(dir, {"none.txt"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, converted("none.bin"));
  EXPECT_TRUE(exists(dir / "none.bin"));
  EXPECT_EQ(read_file(dir / "none.bin"), "");
}

TEST(CommandLine, RefusesInputsThatCannotBeOpenedOrRead) {
  scratch_dir dir;
  mkdir((dir / "folder").c_str(), 0700);
  for (const std::string input : {"missing.txt", "", "folder", "folder/"}) {
    const run_result r = run(dir, {input});
    EXPECT_EQ(r.exit_status, failed) << input;
    EXPECT_EQ(r.out, cannot_open(input)) << input;
  }
  EXPECT_FALSE(exists(dir / "missing.bin"));
  EXPECT_FALSE(exists(dir / "folder.bin"));
  EXPECT_FALSE(exists(dir / "folder/.bin"));
  EXPECT_FALSE(exists(dir / ".bin"));
}

TEST(CommandLine, ReportsAnOutputThatCannotBeCreated) {
  scratch_dir dir;
  write_file(dir / "in.txt", page_source);
  mkdir((dir / "in.bin").c_str(), 0700);
  const run_result r = run(dir, {"in.txt"});
  EXPECT_EQ(r.exit_status, failed);
  EXPECT_EQ(r.out, converted("in.bin") + cannot_open("in.bin"));
}

TEST(CommandLine, NeverOverwritesTheInput) {
  scratch_dir dir;
  write_file(dir / "x.bin", page_source);
  write_file(dir / "h.txt", page_source);
  ASSERT_EQ(link((dir / "h.txt").c_str(), (dir / "h.bin").c_str()), 0);
  write_file(dir / "s.txt", page_source);
  ASSERT_EQ(symlink("s.txt", (dir / "s.bin").c_str()), 0);

  for (const std::string input : {"x.bin", "h.txt", "s.txt"}) {
    const std::string output = input.substr(0, 1) + ".bin";
    const run_result r = run(dir, {input});
    EXPECT_EQ(r.exit_status, failed) << input;
    EXPECT_EQ(r.out, converted(output) + "vantlepack: Output would overwrite the input - '" +
                         output + "'.\n")
        << input;
    EXPECT_EQ(read_file(dir / input), page_source) << input;
  }
}

TEST(CommandLine, ReportsAReadErrorAndRemovesThePartialOutput) {
  scratch_dir dir;
  // Reading a process's memory at offset 0 fails with EIO.
  ASSERT_EQ(symlink("/proc/self/mem", (dir / "mem.txt").c_str()), 0);
  const run_result r = run(dir, {"mem.txt"});
  EXPECT_EQ(r.exit_status, failed);
  EXPECT_EQ(r.out, converted("mem.bin") + "vantlepack: Could not read file - 'mem.txt'.\n");
  EXPECT_FALSE(exists(dir / "mem.bin"));
}

std::string could_not_write(const std::string& path) {
  return "vantlepack: Could not write file - '" + path + "'.\n";
}

TEST(CommandLine, ReportsAFullDeviceAndLeavesTheLinkToIt) {
  scratch_dir dir;
  write_file(dir / "in.txt", page_source);
  ASSERT_EQ(symlink("/dev/full", (dir / "in.bin").c_str()), 0);
  const run_result r = run(dir, {"in.txt"});
  EXPECT_EQ(r.exit_status, failed);
  EXPECT_EQ(r.out, converted("in.bin") + page_messages + could_not_write("in.bin"));
  struct stat st;
  EXPECT_EQ(lstat((dir / "in.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(CommandLine, ReportsAFileSizeLimitAndRemovesThePartialOutput) {
  scratch_dir dir;
  // 200 records of 940 bytes; the limit holds for standard output too, which
  // takes only 200 short messages.
  std::string page = "P\n";
  for (int row = 0; row < 24; ++row) page += std::string(39, 'x') + "\n";
  std::string big;
  for (int i = 0; i < 200; ++i) big += page + "`\n";
  write_file(dir / "big.txt", big);
  run_options limited;
  limited.file_size_limit = 20000;
  const run_result r = run(dir, {"big.txt"}, limited);
  EXPECT_EQ(r.exit_status, failed);
  const std::string tail = could_not_write("big.bin");
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_FALSE(exists(dir / "big.bin"));
}

TEST(CommandLine, ConvertsTheExample) {
  scratch_dir dir;
  const std::string example = read_file(VANTLEPACK_EXAMPLES "/pages.txt");
  ASSERT_FALSE(example.empty());
  write_file(dir / "pages.txt", example);
  const run_result r = run(dir, {"pages.txt"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.rfind(converted("pages.bin"), 0), 0u);
  EXPECT_FALSE(read_file(dir / "pages.bin").empty());
}

}  // namespace
}  // namespace vantlepack
