// The modes that the options pick, and the pairs that a usage error names.
#include "show/options.h"

#include <getopt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantlepack {
namespace {

// Compare plain values of `options` only: a stdin_name would point into the strings of parse,
// which are gone when it returns.
struct parsed {
  int status;
  show_options options;
  std::string err;  // the first line told on standard error
};

// Adds the program's name in front and one FILE behind, so that no case fails for want of a file.
parsed parse(std::vector<std::string> words) {
  words.insert(words.begin(), "vantleshow");
  words.emplace_back("p.txt");
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers are taken once `words` has its final size, as growing it could move the strings.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  parsed p{};
  int first_file = 0;
  // Zero makes glibc's getopt start afresh. Without it, a second parse in this process would go on
  // from where the last one stopped.
  optind = 0;
  ::testing::internal::CaptureStderr();
  p.status = parse_options(static_cast<int>(words.size()), argv.data(), p.options, first_file);
  p.err = ::testing::internal::GetCapturedStderr();
  // Drops the "Try ... --help" line; with nothing told, the result is empty.
  p.err = p.err.substr(0, p.err.find('\n'));
  return p;
}

// Covers a mode given twice, by letter and by name, and two letters in one word.
TEST(ShowOptions, PicksOneModeAndLetACheckJoinAList) {
  const struct {
    std::vector<std::string> words;
    output_mode mode;
    bool check;
  } cases[] = {
      {{}, output_mode::pictures, false},         {{"-c"}, output_mode::check, true},
      {{"--source"}, output_mode::source, false}, {{"-l", "--list"}, output_mode::list, false},
      {{"--html"}, output_mode::html, false},     {{"-l", "-c"}, output_mode::list, true},
      {{"-cl"}, output_mode::list, true},
  };
  for (const auto& c : cases) {
    const parsed p = parse(c.words);
    const std::string what = c.words.empty() ? "(none)" : c.words[0];
    EXPECT_EQ(p.status, -1) << what << ": " << p.err;
    EXPECT_EQ(p.options.mode, c.mode) << what;
    EXPECT_EQ(p.options.check, c.check) << what;
  }
}

// The names are expected in the order of the enum, not as typed: "-s -l" is told as --list and
// --source.
TEST(ShowOptions, NamesTheTwoModesThatExcludeEachOther) {
  const struct {
    std::vector<std::string> words;
    const char* err;
  } cases[] = {
      {{"-s", "-c"}, "vantleshow: --check and --source cannot be used together"},
      {{"--html", "-c"}, "vantleshow: --check and --html cannot be used together"},
      {{"-s", "-l"}, "vantleshow: --list and --source cannot be used together"},
      {{"--html", "-l"}, "vantleshow: --list and --html cannot be used together"},
      {{"-s", "--html"}, "vantleshow: --html and --source cannot be used together"},
      // Of three, a check that a mode refuses comes first, then the first
      // and the last of the others.
      {{"-s", "-l", "-c"}, "vantleshow: --check and --source cannot be used together"},
      {{"--html", "-c", "-l"}, "vantleshow: --check and --html cannot be used together"},
      {{"-c", "-s", "--html"}, "vantleshow: --check and --source cannot be used together"},
      {{"-s", "--html", "-l"}, "vantleshow: --list and --source cannot be used together"},
  };
  for (const auto& c : cases) {
    const parsed p = parse(c.words);
    // The value of exit_trouble, written out because callers of the program see the number.
    EXPECT_EQ(p.status, 2) << c.err;
    EXPECT_EQ(p.err, c.err);
  }
}

}  // namespace
}  // namespace vantlepack
