// The entry point when the memory for the output path cannot be had. This
// binary links with malloc wrapped, so that the calls from the program's own
// code can be made to fail; the C library's own allocations are untouched.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "tests/program_runner.h"

// The linker's --wrap=malloc fixes these two names.
extern "C" void* __real_malloc(std::size_t size);  // NOLINT(bugprone-reserved-identifier)
static bool fail_malloc = false;
extern "C" void* __wrap_malloc(std::size_t size) {  // NOLINT(bugprone-reserved-identifier)
  return fail_malloc ? nullptr : __real_malloc(size);
}

namespace vantlepack {
namespace {

TEST(CommandLineMemory, ReportsMissingMemoryForTheOutputPath) {
  testing::scratch_dir dir;
  const std::string input = dir / "pages.txt";
  testing::write_file(input, "P\n");
  const std::string captured = dir / "stdout";

  // Standard output goes to a file for the length of the call.
  std::fflush(stdout);
  const int saved = dup(1);
  const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 1);
  close(file);
  char program[] = "vantlepack";
  std::string argument = input;
  char* argv[] = {program, argument.data(), nullptr};
  fail_malloc = true;
  const int status = vantlepack_main(2, argv);
  fail_malloc = false;
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);

  EXPECT_EQ(status, -1);
  EXPECT_EQ(testing::read_file(captured), "vantlepack: Out of memory.\n");
  EXPECT_FALSE(testing::exists(dir / "pages.bin"));
}

}  // namespace
}  // namespace vantlepack
