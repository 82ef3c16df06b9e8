// The program end to end: options, files, standard input, diagnostics and
// exit statuses, beside the converter it reads the records of.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/page_source_generator.h"
#include "tests/program_runner.h"
#include "tests/reference_model.h"

namespace vantlepack {
namespace {

using testing::model_encode;
using testing::read_file;
using testing::run_options;
using testing::run_program;
using testing::run_result;
using testing::scratch_dir;
using testing::write_file;
using namespace std::string_literals;

run_result show(const scratch_dir& dir, const std::vector<std::string>& args,
                const run_options& options = {}) {
  return run_program(VANTLESHOW_PROGRAM, args, dir.path, options);
}

// Converts `name` in `dir` with vantlepack, as a user would.
void pack(const scratch_dir& dir, const std::string& name) {
  const run_result r = run_program(VANTLEPACK_PROGRAM, {name}, dir.path);
  ASSERT_EQ(r.exit_status, 0) << r.out;
}

std::string repeat(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// `text` with `from` at the start of any line replaced by `to`.
std::string with_line_starts_replaced(const std::string& text, const std::string& from,
                                      const std::string& to) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    out += line.compare(0, from.size(), from) == 0 ? to + line.substr(from.size()) : line;
    at = end;
  }
  return out;
}

// The pictures with each header's file name taken out.
std::string without_file_names(const std::string& pictures, const std::string& file) {
  return with_line_starts_replaced(pictures, file + ": page ", ": page ");
}

// `text` with each line that begins "FROM:" beginning "TO:" instead.
std::string renamed(const std::string& text, const std::string& from, const std::string& to) {
  return with_line_starts_replaced(text, from + ":", to + ":");
}

// Lines of `text` that begin with `prefix`.
int lines_starting(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    if (text.find('\n', at) == std::string::npos) break;
  }
  return n;
}

const std::string good_record = "\x05\x00\x50\xB1\xFF"s;  // the page P1, with no cells

TEST(ShowCommandLine, PrintsHelpAndVersionOnStandardOutput) {
  scratch_dir dir;
  const run_result help = show(dir, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind("Usage: vantleshow [OPTION]... FILE...\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--color[=WHEN]"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const run_result version = show(dir, {"-V", "no-such-file"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "vantleshow (vantlepack) 0.2.0\n");
  EXPECT_EQ(version.err, "");
}

TEST(ShowCommandLine, RefusesAUsageErrorWithStatus2) {
  scratch_dir dir;
  write_file(dir / "p.txt", "P\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--check"},
      {"--no-such-option", "p.txt"},
      {"-x", "p.txt"},
      {"--color=sometimes", "p.txt"},
      {"--check", "--source", "p.txt"},
  };
  for (const auto& args : cases) {
    const run_result r = show(dir, args);
    const std::string what = args.empty() ? "no arguments" : args[0];
    EXPECT_EQ(r.exit_status, 2) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_NE(r.err.find("Try 'vantleshow --help' for more information.\n"), std::string::npos)
        << what << ": " << r.err;
    // Named as every diagnostic names the program, whatever path started it.
    EXPECT_EQ(r.err.rfind("vantleshow: ", 0), 0u) << what << ": " << r.err;
  }
}

// The example's source and the records vantlepack makes of it show the same
// pages; the source's long line is reported beside them.
TEST(ShowCommandLine, ShowsTheExampleAlikeFromItsSourceAndItsRecords) {
  scratch_dir dir;
  write_file(dir / "pages.txt", read_file(VANTLEPACK_EXAMPLES "/pages.txt"));
  pack(dir, "pages.txt");
  const run_result source = show(dir, {"pages.txt"});
  const run_result records = show(dir, {"pages.bin"});
  EXPECT_EQ(source.exit_status, 0) << "warnings alone do not fail a run";
  EXPECT_EQ(records.exit_status, 0);
  EXPECT_EQ(without_file_names(source.out, "pages.txt"),
            without_file_names(records.out, "pages.bin"));
  EXPECT_EQ(lines_starting(records.out, "pages.bin: page "), 3);
  EXPECT_NE(records.out.find("pages.bin: page 1 \"CONTENTS\", 146 bytes\n"), std::string::npos);
  EXPECT_NE(records.out.find("\n  3|  A    Getting started                 |\n"),
            std::string::npos);
  EXPECT_EQ(source.err,
            "pages.txt:9:41: warning: text past the 39th column of a row is dropped; shorten the "
            "row [row-too-long]\n"
            "pages.txt:9:42: warning: line is longer than 41 bytes, and from here it is read as a "
            "line of its own; split the line [long-line]\n");
  EXPECT_EQ(records.err, "");
}

TEST(ShowCommandLine, WritesTheExampleBackAsASourceOfTheSameRecords) {
  scratch_dir dir;
  write_file(dir / "pages.txt", read_file(VANTLEPACK_EXAMPLES "/pages.txt"));
  pack(dir, "pages.txt");
  const run_result r = show(dir, {"--source", "pages.bin"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  write_file(dir / "y.txt", r.out);
  pack(dir, "y.txt");
  EXPECT_EQ(read_file(dir / "y.bin"), read_file(dir / "pages.bin"));
  // Read from the source, the same records give the same text.
  EXPECT_EQ(show(dir, {"--source", "pages.txt"}).out, r.out);
}

// Generated sources, checked against the plain model of the conversion: the
// pages shown for a source are its model records read back, and the source
// written back converts into the very same records.
TEST(ShowCommandLine, RoundTripsGeneratedSources) {
  scratch_dir dir;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    const std::string source = bench::make_page_source(seed, 30000);
    write_file(dir / "g.txt", source);
    write_file(dir / "model.bin", model_encode(source).records);
    const run_result from_source = show(dir, {"g.txt"});
    const run_result from_model = show(dir, {"model.bin"});
    EXPECT_EQ(from_model.exit_status, 0) << from_model.err;
    EXPECT_EQ(without_file_names(from_source.out, "g.txt"),
              without_file_names(from_model.out, "model.bin"))
        << "seed " << seed;
    const run_result back = show(dir, {"-s", "model.bin"});
    EXPECT_EQ(back.exit_status, 0) << back.err;
    write_file(dir / "back.txt", back.out);
    pack(dir, "back.txt");
    EXPECT_EQ(read_file(dir / "back.bin"), read_file(dir / "model.bin")) << "seed " << seed;
  }
}

// Random sources, bit-7 bytes and all: a display reads the converted records
// the way it reads the model's. A converted record's frame is always sound,
// so a damaged page is skipped in the record file as in the source, and the
// same pages show under the same numbers. The sources are named as such,
// since their first bytes may pass for a length.
TEST(ShowCommandLine, ShowsRandomSourcesAsTheirModelRecordsRead) {
  scratch_dir dir;
  std::mt19937 random(11);
  const char alphabet[] = {'`', '\n', '\r', '\0', ' ', ' ', ' ', 'a', '\xC1', '\xFE', '\xFF', '\n'};
  int damaged = 0;
  for (int round = 0; round < 40; ++round) {
    std::string source;
    const int size = static_cast<int>(random() % 3000);
    for (int i = 0; i < size; ++i) {
      source += random() % 3 == 0 ? alphabet[random() % sizeof alphabet] : 'x';
    }
    write_file(dir / "r.txt", source);
    write_file(dir / "r.bin", model_encode(source).records);
    const std::string from_source = without_file_names(show(dir, {"--text", "r.txt"}).out, "r.txt");
    const run_result from_model = show(dir, {"r.bin"});
    EXPECT_EQ(from_source, without_file_names(from_model.out, "r.bin")) << round;
    if (from_model.exit_status != 0) ++damaged;
  }
  EXPECT_GT(damaged, 0) << "the sources should give damaged records too";
  EXPECT_LT(damaged, 40) << "... and sound ones";
}

struct damage_case {
  const char* what;
  std::string bytes;  // after one good record of 5 bytes, and before another
  const char* diagnostic;
  bool sound;           // the frame is sound: the reading goes on after it
  bool at_end = false;  // ... but for damage that only the file's end can give
};

// Damage whose frame is sound is skipped, and the page after it is shown as
// page 3; a broken frame ends the file.
TEST(ShowCommandLine, ReportsDamageAndReadsOnWhereTheFrameIsSound) {
  const damage_case cases[] = {
      {"length below 4", "\x03\x00\xFF"s, "d.bin: offset 5: record length 3 is below 4\n", false},
      {"length above 980", "\xD5\x03"s + repeat(979, 'x'),
       "d.bin: offset 5: record length 981 is above 980\n", false},
      {"a record past the end", "\x09\x00\xC1\x42"s,
       "d.bin: offset 5: record of 9 bytes runs past the end of the file\n", false, true},
      {"a file ending within a length", "\x09"s,
       "d.bin: offset 5: the file ends within a record's length\n", false, true},
      {"no end byte", "\x05\x00\xC1\x42\x43"s,
       "d.bin: offset 5: no end byte where the record length says, at byte 4 of the record\n",
       false},
      {"an end byte in the body", "\x06\x00\xC1\xFF\x42\xFF"s,
       "d.bin: offset 5: end byte inside the body, at byte 3 of the record\n", true},
      {"more than 936 cells", "\x0D\x00\xC1"s + repeat(8, '\xFE') + "\x41\xFF",
       "d.bin: offset 5: more than 936 cells, at byte 10 of the record\n", true},
  };
  const std::string second_record = "\x05\x00\x50\xB2\xFF"s;  // the page P2
  scratch_dir dir;
  for (const damage_case& c : cases) {
    write_file(dir / "d.bin", good_record + c.bytes + (c.at_end ? "" : second_record));
    const run_result r = show(dir, {"d.bin"});
    EXPECT_EQ(r.exit_status, 1) << c.what;
    EXPECT_EQ(r.err, c.diagnostic) << c.what;
    EXPECT_EQ(lines_starting(r.out, "d.bin: page 1 \"P1\""), 1) << c.what;
    EXPECT_EQ(lines_starting(r.out, "d.bin: page 2 "), 0) << c.what;
    EXPECT_EQ(lines_starting(r.out, "d.bin: page 3 \"P2\""), c.sound ? 1 : 0) << c.what;
    const run_result check = show(dir, {"--check", "d.bin"});
    EXPECT_EQ(check.exit_status, 1) << c.what;
    EXPECT_EQ(check.out, "") << c.what;
    EXPECT_EQ(check.err, c.diagnostic) << c.what;
    const run_result source = show(dir, {"--source", "d.bin"});
    EXPECT_EQ(source.exit_status, 1) << c.what;
    EXPECT_EQ(source.out, c.sound ? "P1\n`\nP2\n`\n" : "P1\n`\n") << c.what;
  }
  // Damage upon damage: each sound one is reported, and each keeps its number.
  write_file(dir / "d.bin", "\x06\x00\xC1\xFF\x42\xFF"s + good_record +
                                "\x06\x00\xC1\xFF\x42\xFF"s + second_record + "\x02\x00"s);
  const run_result r = show(dir, {"d.bin"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "d.bin: offset 0: end byte inside the body, at byte 3 of the record\n"
            "d.bin: offset 11: end byte inside the body, at byte 3 of the record\n"
            "d.bin: offset 22: record length 2 is below 4\n");
  EXPECT_EQ(lines_starting(r.out, "d.bin: page 2 \"P1\""), 1);
  EXPECT_EQ(lines_starting(r.out, "d.bin: page 4 \"P2\""), 1);
  EXPECT_EQ(lines_starting(r.out, "d.bin: page "), 2);
}

// A file read as records that breaks at its start, and whose first 64 bytes
// (all of it, when shorter) are text, is taken for a page source in the
// diagnostic.
TEST(ShowCommandLine, SuggestsTextForASourceReadAsRecords) {
  struct hint_case {
    const char* what;
    std::string file;
    std::vector<std::string> args;  // before the file's name, h.bin
    const char* diagnostic;
  };
  const std::string text64 = repeat(3, 'x') + "\t" + repeat(55, 'y') + "\r\n" + repeat(3, 'z');
  const hint_case cases[] = {
      {"a source named .bin",
       "P1\nAB\n",
       {},
       "h.bin: offset 0: record length 12624 is above 980 (a page source? try -t)\n"},
      {"a source read with -r",
       "P1\nAB\n",
       {"-r"},
       "h.bin: offset 0: record length 12624 is above 980 (a page source? try -t)\n"},
      {"a single letter",
       "P",
       {},
       "h.bin: offset 0: the file ends within a record's length (a page source? try -t)\n"},
      {"64 bytes of text, and then bit 7",
       text64 + "\xC3\xA9\n",
       {},
       "h.bin: offset 0: record length 30840 is above 980 (a page source? try -t)\n"},
      {"bit 7 among the first 64 bytes",
       "caf\xC3\xA9\n",
       {},
       "h.bin: offset 0: record length 24931 is above 980\n"},
      {"a control byte",
       "P\x01\n",
       {},
       "h.bin: offset 0: record of 336 bytes runs past the end of the file\n"},
      {"damage past the start",
       good_record + "P1\nAB\n",
       {},
       "h.bin: offset 5: record length 12624 is above 980\n"},
  };
  scratch_dir dir;
  for (const hint_case& c : cases) {
    write_file(dir / "h.bin", c.file);
    std::vector<std::string> args = c.args;
    args.emplace_back("h.bin");
    const run_result r = show(dir, args);
    EXPECT_EQ(r.exit_status, 1) << c.what;
    EXPECT_EQ(r.err, c.diagnostic) << c.what;
    // ... and from a pipe, read as records, which is read on past the
    // record for it.
    run_options piped;
    piped.input = c.file;
    piped.input_through_pipe = true;
    EXPECT_EQ(show(dir, {"-r", "-"}, piped).err, renamed(c.diagnostic, "h.bin", "-")) << c.what;
  }
}

TEST(ShowCommandLine, TellsRecordsFromSources) {
  scratch_dir dir;
  // A first length of 4 to 980 makes records, whatever the name.
  write_file(dir / "records.txt", good_record);
  EXPECT_EQ(lines_starting(show(dir, {"records.txt"}).out, "records.txt: page 1 \"P1\", 5 bytes"),
            1);
  // ... and a source when forced: the name line is "\x05".
  EXPECT_EQ(lines_starting(show(dir, {"-t", "records.txt"}).out, "records.txt: page 1 \"\\x05\", "),
            1);
  // A name ending in .bin makes records: a damaged first length is damage,
  // never a source.
  write_file(dir / "text.bin", "P1\nAB\n");
  const run_result damaged = show(dir, {"text.bin"});
  EXPECT_EQ(damaged.exit_status, 1);
  EXPECT_EQ(damaged.out, "");
  EXPECT_EQ(damaged.err,
            "text.bin: offset 0: record length 12624 is above 980 (a page source? try -t)\n");
  EXPECT_EQ(show(dir, {"--text", "text.bin"}).exit_status, 0);
  write_file(dir / "text", "P1\nAB\n");
  EXPECT_EQ(show(dir, {"text"}).exit_status, 0);
  EXPECT_EQ(show(dir, {"--records", "text"}).err,
            "text: offset 0: record length 12624 is above 980 (a page source? try -t)\n");
  // An empty file holds no page either way.
  write_file(dir / "empty.bin", "");
  write_file(dir / "empty.txt", "");
  const run_result empty = show(dir, {"empty.bin", "empty.txt"});
  EXPECT_EQ(empty.exit_status, 0);
  EXPECT_EQ(empty.out + empty.err, "");
}

TEST(ShowCommandLine, ReadsStandardInputFromAFileOrAPipe) {
  scratch_dir dir;
  const std::string source =
      "P1 title\n\x01"
      "B\n`\n" +
      repeat(45, 'N') + "\n";
  write_file(dir / "p.txt", source);
  pack(dir, "p.txt");
  const std::string records = read_file(dir / "p.bin");
  const run_result expected = show(dir, {"p.txt"});
  ASSERT_EQ(lines_starting(expected.out, "p.txt: page "), 2);
  for (const bool through_pipe : {false, true}) {
    for (const std::string* input : {&source, &records}) {
      run_options o;
      o.input = *input;
      o.input_through_pipe = through_pipe;
      const run_result r = show(dir, {"-"}, o);
      EXPECT_EQ(without_file_names(r.out, "-"), without_file_names(expected.out, "p.txt"))
          << "pipe " << through_pipe << ", source " << (input == &source);
      EXPECT_EQ(r.exit_status, 0);
      if (input == &source) {
        EXPECT_EQ(r.err,
                  "-:4:42: warning: name line is longer than 41 bytes, and from here it is read "
                  "as the page's first row; shorten the name line [long-name-line]\n");
      }
    }
  }
}

// Every mode reads a stream, which cannot be read twice, as it reads the
// same bytes from a file: pages, warnings, damage and exit status.
TEST(ShowCommandLine, ReadsAStreamInEveryModeAsTheFile) {
  scratch_dir dir;
  write_file(dir / "p.txt", "P1 title\n  HI\n`\nP2\n" + repeat(45, 'N') + "\n`\n");
  pack(dir, "p.txt");
  write_file(dir / "cut.bin", read_file(dir / "p.bin").substr(0, 20));
  for (const std::string name : {"p.txt", "p.bin", "cut.bin"}) {
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, {"--check"}, {"--source"}, {"-r"}, {"-t", "--check"}}) {
      std::vector<std::string> on_file = mode;
      on_file.push_back(name);
      std::vector<std::string> on_stream = mode;
      on_stream.emplace_back("-");
      run_options o;
      o.input = read_file(dir / name);
      o.input_through_pipe = true;
      const run_result expected = show(dir, on_file);
      const run_result r = show(dir, on_stream, o);
      const std::string context = name + " " + (mode.empty() ? "" : mode[0]);
      EXPECT_EQ(r.out, renamed(expected.out, name, "-")) << context;
      EXPECT_EQ(r.err, renamed(expected.err, name, "-")) << context;
      EXPECT_EQ(r.exit_status, expected.exit_status) << context;
    }
  }
}

// Records are read as they come: a damaged record on a FIFO is reported, and
// the run ends, while its writer still holds it open.
TEST(ShowCommandLine, ReportsRecordsOnAFifoAsTheyCome) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir / "d.bin").c_str(), 0600), 0);
  testing::started_program program =
      testing::start_program(VANTLESHOW_PROGRAM, {"d.bin"}, dir.path);
  const int writer = open((dir / "d.bin").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string bytes = good_record + "\x02\x00"s;
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  bool ended = false;
  for (int i = 0; i < 3000 && !ended; ++i) {
    siginfo_t info{};
    ended =
        waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == program.pid;
    if (!ended) usleep(10000);
  }
  close(writer);
  const run_result r = finish_program(program);
  EXPECT_TRUE(ended) << "still reading after 30 s";
  EXPECT_EQ(r.err, "d.bin: offset 5: record length 2 is below 4\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(lines_starting(r.out, "d.bin: page 1 "), 1);
}

TEST(ShowCommandLine, TriesEveryFileAndExitsWithTheWorstStatus) {
  scratch_dir dir;
  write_file(dir / "a.txt", "A\nx\n");
  write_file(dir / "d.bin", good_record + "\x03\x00"s);
  mkdir((dir / "folder").c_str(), 0700);
  struct run_case {
    std::vector<std::string> files;
    int status;
    int pages;
  };
  const run_case cases[] = {
      {{"a.txt", "a.txt"}, 0, 2},
      {{"a.txt", "d.bin", "a.txt"}, 1, 3},
      {{"missing.txt", "d.bin", "a.txt"}, 2, 2},
      {{"a.txt", "folder"}, 2, 1},
  };
  for (const run_case& c : cases) {
    const run_result r = show(dir, c.files);
    EXPECT_EQ(r.exit_status, c.status) << c.files[0] << " " << c.files[1];
    EXPECT_EQ(lines_starting(r.out, "a.txt: page ") + lines_starting(r.out, "d.bin: page "),
              c.pages)
        << c.files[0] << " " << c.files[1];
  }
  EXPECT_EQ(show(dir, {"missing.txt"}).err, "vantleshow: missing.txt: No such file or directory\n");
  EXPECT_EQ(show(dir, {"folder"}).err, "vantleshow: folder: Is a directory\n");
}

TEST(ShowCommandLine, ChecksASourceWithoutShowingIt) {
  scratch_dir dir;
  write_file(dir / "lossy.txt", "P\n" + repeat(40, 'x') + "\n`\n\n`\nQ\n");
  write_file(dir / "clean.txt", "P\nrow\n`\nQ\n");
  const std::string warnings =
      "lossy.txt:2:40: warning: text past the 39th column of a row is dropped; shorten the row "
      "[row-too-long]\n"
      "lossy.txt:4:1: warning: page name is empty, so separators end the page only once a cell "
      "is written; name the page [empty-name]\n"
      "lossy.txt:5:1: warning: separator does not end the page, as nothing of it has been "
      "written yet; name the page [separator-kept]\n";
  const run_result check = show(dir, {"--check", "lossy.txt", "clean.txt"});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, warnings);
  const run_result clean = show(dir, {"-c", "clean.txt"});
  EXPECT_EQ(clean.exit_status, 0);
  EXPECT_EQ(clean.out + clean.err, "");
  // Without --check: the same warnings beside the pages, and no failure.
  const run_result shown = show(dir, {"lossy.txt"});
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_EQ(shown.err, warnings);
  EXPECT_EQ(lines_starting(shown.out, "lossy.txt: page "), 2);
  // A record file is checked for damage alone.
  pack(dir, "lossy.txt");
  const run_result records = show(dir, {"--check", "lossy.bin"});
  EXPECT_EQ(records.exit_status, 0);
  EXPECT_EQ(records.out + records.err, "");
}

struct check_case {
  const char* what;
  std::string source;
  std::string warnings;  // each line begins "c.txt:"
};

// What --check says of a source, each warning ending in what to do, and its
// exit status: 1 with any warning, 0 with none.
TEST(ShowCommandLine, WarnsOfWhatASourceLosesAndWhatToDo) {
  const check_case cases[] = {
      {"each tab in a row", "P\na\tb\tc\n\t\n",
       "c.txt:2:2: warning: tab is one cell holding 0x09, not blanks; use spaces [tab-in-row]\n"
       "c.txt:2:4: warning: tab is one cell holding 0x09, not blanks; use spaces [tab-in-row]\n"
       "c.txt:3:1: warning: tab is one cell holding 0x09, not blanks; use spaces [tab-in-row]\n"},
      {"a tab in a name", "P\tQ\nrow\n",
       "c.txt:1:2: warning: tab is part of the page's name, not a blank before its comment; use a "
       "space [tab-in-name]\n"},
      {"each character with bit 7 set, and its replacement",
       "P\n\xC3\xA9\xE2\x80\x9Cx\xE9\xC2\x85\n",
       "c.txt:2:1: warning: U+00E9 '\xC3\xA9' is bytes with bit 7 set, which a display reads as "
       "run bytes, the end byte or the end of the name; use 'e' [high-byte]\n"
       "c.txt:2:3: warning: U+201C '\xE2\x80\x9C' is bytes with bit 7 set, which a display "
       "reads as run bytes, the end byte or the end of the name; use '\"' [high-byte]\n"
       "c.txt:2:7: warning: byte 0xE9 has bit 7 set, which a display reads as a run byte, the end "
       "byte or the end of the name; use ASCII [high-byte]\n"
       "c.txt:2:8: warning: U+0085 is bytes with bit 7 set, which a display reads as run bytes, "
       "the end byte or the end of the name; use ASCII [high-byte]\n"
       "c.txt:1: warning: a display reads page 1 otherwise: cell 1:1 holds byte 0xC3, which a "
       "display reads as 67 blanks; use ASCII [display-reads-otherwise]\n"},
      {"a NUL in a name", "NX\0Y\nrow\n"s,
       "c.txt:1:3: warning: a carriage return or NUL byte ends the page's name here, and the "
       "rest of the name is dropped; remove the byte [name-cut-short]\n"},
      {"lines that end in a CR alone", "MENU\r  1 News\r`\rNEWS\r  x\r",
       "c.txt:1:5: warning: carriage return without a line feed ends no line, so what follows "
       "it stays on this line; end the line with a line feed [lone-carriage-return]\n"},
      {"a byte order mark", "\xEF\xBB\xBFP title\nrow\n",
       "c.txt:1:1: warning: the file begins with a UTF-8 byte order mark, which becomes part of "
       "the first name; save without it [byte-order-mark]\n"
       "c.txt:1: warning: a display reads page 1 otherwise: its name holds byte 0xEF at column "
       "1, which has bit 7 set; use ASCII [display-reads-otherwise]\n"},
      {"a long separator that ends its page", "P\nx\n`" + repeat(45, '-') + "\nQ\n",
       "c.txt:3:42: warning: separator line is longer than 41 bytes; its tail becomes the next "
       "page's name; shorten the separator line [long-separator-name]\n"},
      {"a long separator that does not", "\n`" + repeat(45, '-') + "\nQ\n",
       "c.txt:1:1: warning: page name is empty, so separators end the page only once a cell is "
       "written; name the page [empty-name]\n"
       "c.txt:2:1: warning: separator does not end the page, as nothing of it has been written "
       "yet; name the page [separator-kept]\n"
       "c.txt:2:42: warning: separator line is longer than 41 bytes; its tail becomes a row of "
       "this page; shorten the separator line [long-separator-row]\n"
       "c.txt:1: warning: a display reads page 1 otherwise: its name is empty, so a display "
       "takes its first cells for a name; give the page a name [display-reads-otherwise]\n"},
      {"a cell of 0x80 reads back as itself",
       "P\na\x80\x80"
       "b\n",
       ""},
      // ... but as the end of an empty name, which its page is told for.
      {"a cell of 0x80 in an empty-named page",
       "\na\x80"
       "b\n",
       "c.txt:1:1: warning: page name is empty, so separators end the page only once a cell is "
       "written; name the page [empty-name]\n"
       "c.txt:1: warning: a display reads page 1 otherwise: its name is empty, so a display "
       "takes its first cells for a name; give the page a name [display-reads-otherwise]\n"},
      {"a NUL inside a row", "P\nAB\0CD\n"s,
       "c.txt:2:3: warning: a carriage return or NUL byte ends the row here, and the text after "
       "it is dropped; remove the byte [row-cut-short]\n"},
      {"a row after the 24th", "P\n" + repeat(25, '\n') + "x\n",
       "c.txt:27:1: warning: row after the 24th of its page is dropped; start another page "
       "[too-many-rows]\n"},
  };
  scratch_dir dir;
  for (const check_case& c : cases) {
    write_file(dir / "c.txt", c.source);
    const run_result r = show(dir, {"--check", "c.txt"});
    EXPECT_EQ(r.err, c.warnings) << c.what;
    EXPECT_EQ(r.exit_status, c.warnings.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

// A page of a source that no source can give back is refused for the byte
// with bit 7 set that makes it so; its record, read from a record file, for
// what such a byte does.
TEST(ShowCommandLine, RefusesASourcePageForItsByteWithBit7Set) {
  scratch_dir dir;
  write_file(dir / "e.txt", "E\ncaf\xC3\xA9 au lait\n`\nF\nok\n`\nA\xC1`B\nx\n");
  const std::string cell_warning =
      "e.txt:2:4: warning: U+00E9 '\xC3\xA9' is bytes with bit 7 set, which a display reads as "
      "run bytes, the end byte or the end of the name; use 'e' [high-byte]\n";
  const std::string name_warning =
      "e.txt:7:2: warning: byte 0xC1 has bit 7 set, which a display reads as a run byte, the "
      "end byte or the end of the name; use ASCII [high-byte]\n";
  const run_result r = show(dir, {"--source", "e.txt"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "F\nok\n`\n");
  // What a display reads stands beside its page, before the refusal.
  EXPECT_EQ(r.err, cell_warning +
                       "e.txt:1: warning: a display reads page 1 otherwise: cell 1:4 holds byte "
                       "0xC3, which a display reads as 67 blanks; use ASCII "
                       "[display-reads-otherwise]\n"
                       "e.txt:1: page 1 cannot be written as a source: a cell holds byte 0xC3 at "
                       "line 2, column 4, which has bit 7 set; use ASCII\n" +
                       name_warning +
                       "e.txt:7: warning: a display reads page 3 otherwise: its name holds byte "
                       "0xC1 at column 2, which has bit 7 set; use ASCII "
                       "[display-reads-otherwise]\n"
                       "e.txt:7: page 3 cannot be written as a source: its name holds byte 0xC1 "
                       "at line 7, column 2, which has bit 7 set; use ASCII\n");
  pack(dir, "e.txt");
  const run_result records = show(dir, {"--source", "e.bin"});
  EXPECT_EQ(records.exit_status, 1);
  EXPECT_EQ(records.out, "F\nok\n`\n");
  EXPECT_EQ(records.err,
            "e.bin: offset 0: page 1 cannot be written as a source: blank cells are split into "
            "run bytes otherwise than the converter splits them, as a byte with bit 7 set in the "
            "source would (record byte 6)\n"
            "e.bin: offset 23: page 3 cannot be written as a source: a row begins with a "
            "backtick, which would make it a separator (row 1, column 1)\n");
}

// Bytes with bit 7 set in a source become run bytes to a reader: eight 0xFE
// stand for 1008 blank cells, more than a page holds.
TEST(ShowCommandLine, ReportsAConvertedPageThatADisplayCannotRead) {
  scratch_dir dir;
  write_file(dir / "high.txt", "A\nx\n`\nB\n" + repeat(8, '\xFE') + "y\n`\nC\n");
  const run_result r = show(dir, {"high.txt"});
  EXPECT_EQ(r.exit_status, 1);
  std::string byte_warnings;
  for (int column = 1; column <= 8; ++column) {
    byte_warnings += "high.txt:5:" + std::to_string(column) +
                     ": warning: byte 0xFE has bit 7 set, which a display reads as a run byte, the "
                     "end byte or the end of the name; use ASCII [high-byte]\n";
  }
  EXPECT_EQ(r.err, byte_warnings +
                       "high.txt:4: warning: a display reads page 2 otherwise: cell 1:1 holds "
                       "byte 0xFE, which a display reads as 126 blanks; use ASCII "
                       "[display-reads-otherwise]\n");
  EXPECT_EQ(lines_starting(r.out, "high.txt: page 1 \"A\""), 1);
  EXPECT_EQ(lines_starting(r.out, "high.txt: page 3 \"C\""), 1) << "the pages after it still show";
  EXPECT_EQ(lines_starting(r.out, "high.txt: page 2"), 0);
  const run_result source = show(dir, {"--source", "high.txt"});
  EXPECT_EQ(source.exit_status, 1);
  EXPECT_EQ(source.out, "A\nx\n`\nC\n`\n");
  // A check tells it too, after the warnings, from a file and from a pipe.
  run_options piped;
  piped.input = read_file(dir / "high.txt");
  piped.input_through_pipe = true;
  for (const std::string& file : {"high.txt"s, "-"s}) {
    const run_result check = show(dir, {"--check", file}, file == "-" ? piped : run_options{});
    EXPECT_EQ(check.exit_status, 1) << file;
    EXPECT_EQ(check.out, "") << file;
    EXPECT_EQ(check.err, renamed(r.err, "high.txt", file)) << file;
  }
}

// A check tells the very pages that the converter tells, in its very words,
// and fails on them; a page that reads back unchanged is not among them.
TEST(ShowCommandLine, ChecksTellThePagesThatTheConverterTells) {
  const struct {
    const char* source;
    int warned;  // the converter's lines
  } cases[] = {
      {"\n  HI\n`\nP\nx\n", 1},
      {"`\n\nHI\n`\nN\xC3\xA9\n\xFF\n`\nQ\n\xC3\xA9\n", 2},
      {"\nHI\n`\nP\n  A\n", 0},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "s.txt", c.source);
    const run_result packed = run_program(VANTLEPACK_PROGRAM, {"s.txt"}, dir.path);
    EXPECT_EQ(lines_starting(packed.err, "s.txt:"), c.warned) << c.source;
    const run_result check = show(dir, {"--check", "s.txt"});
    std::string told;
    std::size_t at = 0;
    while ((at = check.err.find("otherwise: ", at)) != std::string::npos) {
      const std::size_t start = check.err.rfind('\n', at) + 1;  // npos + 1 is 0
      const std::size_t end = check.err.find('\n', at) + 1;
      told += check.err.substr(start, end - start);
      at = end;
    }
    EXPECT_EQ(told, packed.err) << c.source;
    if (c.warned != 0) {
      EXPECT_EQ(check.exit_status, 1) << c.source;
    }
  }
}

TEST(ShowCommandLine, LeavesOutAPageThatNoSourceGives) {
  scratch_dir dir;
  // The name "A B" holds a blank, which would end it.
  write_file(dir / "r.bin", good_record + "\x07\x00\x41\x20\xC2\x43\xFF"s + good_record);
  const run_result r = show(dir, {"--source", "r.bin"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "P1\n`\nP1\n`\n");
  EXPECT_EQ(r.err,
            "r.bin: offset 5: page 2 cannot be written as a source: the name holds a blank, which "
            "would end it (name byte 2)\n");
  // Shown as a picture, the page is no trouble.
  EXPECT_EQ(show(dir, {"r.bin"}).exit_status, 0);
}

TEST(ShowCommandLine, HighlightsUnprintableCellsOnlyWhenAsked) {
  scratch_dir dir;
  write_file(dir / "c.txt", "P\na\tb\n");
  const std::string mark = "\x1b[7m.\x1b[m";
  EXPECT_NE(show(dir, {"--color=always", "c.txt"}).out.find("|a" + mark + "b "), std::string::npos);
  EXPECT_NE(show(dir, {"--color", "c.txt"}).out.find(mark), std::string::npos);
  for (const char* never : {"--color=never", "--color=auto"}) {
    const std::string out = show(dir, {never, "c.txt"}).out;
    EXPECT_NE(out.find("|a.b "), std::string::npos) << never;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << never << ": standard output is a file";
  }
}

}  // namespace
}  // namespace vantlepack
