// The main of a test program that runs its tests over one vector path, so
// that every path is tested on a machine that has the wider ones as well:
//   TEST_PROGRAM --vector-path=portable|sse2|avx2 [GoogleTest's options]
// The programs that the tests run are then their namesakes built for that
// path (by tests/on_vector_path_main.cc). A path that this build or machine
// lacks skips every test. Without the option, the tests run over the path
// the programs would choose, and run the programs themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "encoding/vector_path.h"
#include "tests/program_runner.h"

namespace {

constexpr char option[] = "--vector-path=";

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], option, sizeof option - 1) != 0) continue;
    const std::string name = argv[i] + (sizeof option - 1);
    bool known = false;
    for (const auto path : vantlepack::all_vector_paths) {
      if (name != vantlepack::vector_path_name(path)) continue;
      known = true;
      // GoogleTest counts a test that an environment skips as passed: the
      // skip is told here, once, for all of them.
      if (!vantlepack::use_vector_path_for_testing(path) && !GTEST_FLAG_GET(list_tests)) {
        std::printf("[  SKIPPED ] no %s path in this build or machine\n", name.c_str());
        return 0;
      }
      vantlepack::testing::take_programs_from(VANTLEPACK_BUILT_PROGRAMS,
                                              std::string(VANTLEPACK_PATH_PROGRAMS) + "/" + name);
    }
    if (!known) {
      std::fprintf(stderr, "unknown vector path '%s'\n", name.c_str());
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
