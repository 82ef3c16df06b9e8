/*
 * Checks make_output_name against a table of paths, each with the name it must give, and shows the
 * path when one differs.
 */
#include "app/output_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vantlepack {
namespace {

TEST(MakeOutputName, ReplacesOrAppendsTheExtensionOfTheLastComponent) {
  // A path that ends in '/' has no dot after its last slash, so the extension is appended: "dir/"
  // gives "dir/.bin".
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"page", "page.bin"},        {"page.txt", "page.bin"},  {"dir/sub/x.txt", "dir/sub/x.bin"},
      {"a.b.c", "a.b.bin"},        {"file.", "file.bin"},     {".hidden", ".bin"},
      {"dir/.hidden", "dir/.bin"}, {"a.b/c", "a.b/c.bin"},    {"./p", "./p.bin"},
      {"a/b.", "a/b.bin"},         {"x.bin", "x.bin"},        {"", ".bin"},
      {"dir/", "dir/.bin"},        {"a\\b.c\\d", "a\\b.bin"},  // a backslash is an ordinary byte
                                                               // here
  };
  for (const auto& c : cases) {
    char* name = make_output_name(c.path);
    // Ends the test on a null result, since building a std::string from it would be undefined.
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), c.expected) << "for " << c.path;
    std::free(name);
  }
}

}  // namespace
}  // namespace vantlepack
