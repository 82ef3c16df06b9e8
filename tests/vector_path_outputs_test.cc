// Every vector path writes what the portable path (plain words, the rule's
// plain form) writes, and so do the programs on the path they choose: the
// records of vantlepack, and vantleshow's pictures, source text and check,
// byte for byte, for a realistic source, for sources of one shape
// repeated (full rows, blank runs of each length, lone bytes, separators
// alone, short pages by the thousand) and for one of a page author's traps.
// Each source spans several read blocks, so that each block's classification
// and the seams between blocks are all compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/page_source_generator.h"
#include "encoding/vector_path.h"
#include "tests/program_runner.h"

namespace vantlepack {
namespace {

using testing::run_program;
using testing::run_result;
using testing::scratch_dir;
using testing::write_file;

constexpr std::size_t shape_bytes = std::size_t{136} * 1024;

// TEXT and a line feed, over and over, cut at shape_bytes.
std::string shape(const std::string& text) {
  std::string out;
  while (out.size() < shape_bytes) out += text + "\n";
  out.resize(shape_bytes);
  return out;
}

// A page named NAME of ROWS copies of LINE, and a separator.
std::string page(const std::string& name, const std::string& line, int rows) {
  std::string s = name;
  for (int i = 0; i < rows; ++i) s += "\n" + line;
  return s + "\n`";
}

// Tabs, NUL bytes, carriage returns, bytes with bit 7 set, escapes, long
// lines and separators with text, in random order.
std::string traps() {
  using namespace std::string_literals;
  const std::string parts[] = {"\t"s, "\0"s,     "\r"s,       "\x80"s, "\xFF"s, "`"s,    "`x"s,
                               "\n"s, "\n\n\n"s, "\x1B[31m"s, "\x7F"s, "\x1F"s, "NAME"s, "<&>"s};
  std::mt19937 random(7);
  std::string out;
  while (out.size() < shape_bytes) {
    const std::size_t i = random() % std::size(parts);
    out += parts[i];
    if (random() % 8 == 0) out += std::string(random() % 60, static_cast<char>('A' + i));
    if (random() % 8 == 0) out += std::string(random() % 60, ' ');
  }
  return out;
}

struct source {
  const char* name;
  std::string text;
};

const std::vector<source>& sources() {
  static const std::vector<source> all = {
      {"realistic", bench::make_page_source(2, 3 * shape_bytes)},
      {"full", shape(page("FULL", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc", 24))},
      {"single", shape(page("SINGLE", "a a a a a a a a a a a a a a a a a a a a", 24))},
      {"double", shape(page("DOUBLE", "a  a  a  a  a  a  a  a  a  a  a  a  a  a", 24))},
      {"blank", shape(page("BLANK", std::string(39, ' '), 24))},
      {"empty", shape(page("EMPTY", "", 23) + "\nx\n`")},
      {"onebyte", shape("x")},
      {"separators", shape("`")},
      {"names", shape("P1\n`")},
      {"few", shape("PAGE\nab\ncd ef\ng\n`")},
      {"nameless", shape("\nHI\n`")},
      {"between", shape("P\nx\n`\n`\n`")},
      {"line_feeds", std::string(shape_bytes, '\n')},
      {"traps", traps()},
  };
  return all;
}

// What a run leaves: its status, its outputs and the records it wrote.
std::string outcome(const run_result& r, const std::string& records = "") {
  return "status " + std::to_string(r.exit_status) + "\n--- out\n" + r.out + "--- err\n" + r.err +
         "--- records\n" + records;
}

class VectorPathOutputs : public ::testing::TestWithParam<vector_path> {};

TEST_P(VectorPathOutputs, AreThoseOfThePortablePath) {
  const vector_path path = GetParam();
  if (!has_vector_path(path)) {
    GTEST_SKIP() << "no " << vector_path_name(path) << " path in this build or machine";
  }
  const std::string paths = VANTLEPACK_PATH_PROGRAMS;
  const std::string portable = paths + "/" + vector_path_name(vector_path::portable);
  const std::string folder = paths + "/" + vector_path_name(path);
  // The portable path's programs, and those of the path; for the portable
  // path itself, the programs as they are shipped.
  const bool shipped = path == vector_path::portable;
  const std::string programs[][2] = {
      {portable + "/vantlepack", shipped ? VANTLEPACK_PROGRAM : folder + "/vantlepack"},
      {portable + "/vantleshow", shipped ? VANTLESHOW_PROGRAM : folder + "/vantleshow"},
  };
  // Pictures of the first pages alone: the short pages' pictures would run
  // to tens of megabytes, and the kernels that draw them work page by page.
  const std::vector<std::vector<std::string>> show_runs = {
      {"-t", "-p", "1-400"}, {"-t", "--source"}, {"-t", "--check"},
      {"-r", "-p", "1-400"}, {"-r", "--source"}, {"-r", "--check"}};
  scratch_dir dir;
  for (const source& s : sources()) {
    write_file(dir / "in.txt", s.text);
    std::string packed_by[2];
    for (int which = 0; which < 2; ++which) {
      const run_result packed = run_program(programs[0][which], {"in.txt"}, dir.path);
      ASSERT_NE(packed.exit_status, 77) << programs[0][which] << " lacks the path";
      packed_by[which] = outcome(packed, testing::read_file(dir / "in.bin"));
    }
    EXPECT_TRUE(packed_by[1] == packed_by[0]) << s.name << ": vantlepack's records differ";
    for (const auto& args : show_runs) {
      std::vector<std::string> words = args;
      words.push_back(args[0] == "-t" ? "in.txt" : "in.bin");
      const std::string plain = outcome(run_program(programs[1][0], words, dir.path));
      const std::string on_path = outcome(run_program(programs[1][1], words, dir.path));
      // The outputs run to megabytes: say where they part rather than show them.
      std::size_t at = 0;
      while (at < plain.size() && at < on_path.size() && plain[at] == on_path[at]) ++at;
      EXPECT_TRUE(plain == on_path) << s.name << ": vantleshow " << args[0] << " " << args[1]
                                    << " differs from byte " << at << " of " << plain.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachPath, VectorPathOutputs, ::testing::ValuesIn(all_vector_paths),
                         [](const ::testing::TestParamInfo<vector_path>& info) {
                           return std::string(vector_path_name(info.param));
                         });

}  // namespace
}  // namespace vantlepack
