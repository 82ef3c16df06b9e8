// The program end to end: arguments, messages, exit status and files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/memory_stream.h"
#include "tests/program_runner.h"
#include "tests/reference_model.h"

namespace vantlepack {
namespace {

using testing::exists;
using testing::finish_program;
using testing::read_file;
using testing::run_options;
using testing::run_program;
using testing::run_result;
using testing::scratch_dir;
using testing::start_program;
using testing::started_program;
using testing::write_file;

constexpr int failed = 255;  // -1 as a shell sees it
const std::string page_source = "P1 title\nAB\n`\nP2\n  C\n";
const std::string page_records("\x07\x00\x50\xB1\x41\x42\xFF\x07\x00\x50\xB2\x82\x43\xFF", 14);
const std::string page_messages = "Vantle Page: P1.\nVantle Page: P2.\n";

run_result run(const scratch_dir& dir, const std::vector<std::string>& args,
               const run_options& options = {}) {
  run_result r = run_program(VANTLEPACK_PROGRAM, args, dir.path, options);
  EXPECT_EQ(r.err, "") << "standard error is silent while standard output takes the messages";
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

const std::string ignored_arguments = "vantlepack: Arguments after the first are ignored.\n";

TEST(CommandLine, ConvertsAndIgnoresFurtherArgumentsSayingSo) {
  scratch_dir dir;
  write_file(dir / "pages.txt", page_source);
  const run_result r = run_program(VANTLEPACK_PROGRAM, {"pages.txt", "other.txt", "-x"}, dir.path);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, converted("pages.bin") + page_messages);
  EXPECT_EQ(r.err, ignored_arguments);
  EXPECT_EQ(read_file(dir / "pages.bin"), page_records);
  EXPECT_FALSE(exists(dir / "other.bin"));
  EXPECT_EQ(read_file(dir / "pages.txt"), page_source);
}

// The note comes first, whatever follows, and never when standard error is
// one of the run's files; it changes no status.
TEST(CommandLine, TellsOfIgnoredArgumentsBeforeAnythingElse) {
  scratch_dir dir;
  write_file(dir / "y.txt", page_source);
  run_result r = run_program(VANTLEPACK_PROGRAM, {"missing.txt", "y.txt"}, dir.path);
  EXPECT_EQ(r.exit_status, failed);
  EXPECT_EQ(r.out, cannot_open("missing.txt"));
  EXPECT_EQ(r.err, ignored_arguments);

  run_options to_output;
  to_output.stdout_path = dir / "y.bin";
  r = run_program(VANTLEPACK_PROGRAM, {"y.txt", "z.txt"}, dir.path, to_output);
  EXPECT_EQ(r.exit_status, failed);
  EXPECT_EQ(r.err,
            ignored_arguments + "vantlepack: Standard output is the output file - 'y.bin'.\n");

  for (const char* file : {"y.txt", "y.bin"}) {
    scratch_dir d;
    write_file(d / "y.txt", page_source);
    write_file(d / "y.bin", "");
    run_options into_run_file;
    into_run_file.stderr_path = file;
    r = run_program(VANTLEPACK_PROGRAM, {"y.txt", "z.txt"}, d.path, into_run_file);
    EXPECT_EQ(r.exit_status, 0) << file;
    EXPECT_EQ(read_file(d / "y.txt"), page_source) << file;
    EXPECT_EQ(read_file(d / "y.bin"), page_records) << file;
  }

  run_options full;
  full.stderr_path = "/dev/full";
  r = run_program(VANTLEPACK_PROGRAM, {"y.txt", "z.txt"}, dir.path, full);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, converted("y.bin") + page_messages);
}

// Each page whose record a display decodes otherwise than its source says is
// told on standard error, with the line of its name, the record's number and
// the first cause; records, messages and status stay as they are.
TEST(CommandLine, WarnsOfPagesThatADisplayReadsOtherwise) {
  const std::string prefix = "pages.txt:";
  const struct {
    std::string source;
    std::string err;  // after "pages.txt:"
  } cases[] = {
      {"P\xC3\xA9\nAB\n",
       "1: warning: a display reads page 1 otherwise: its name holds byte 0xC3 at column 2, which "
       "has bit 7 set; use ASCII"},
      {"`\n`\nA\nB\n`\n`\nE title\ncaf\xC3\xA9 au lait\n",
       "7: warning: a display reads page 2 otherwise: cell 1:4 holds byte 0xC3, which a display "
       "reads as 67 blanks; use ASCII"},
      {"E\n\nrow\n  \xFF\n`\nF\n",
       "1: warning: a display reads page 1 otherwise: cell 3:3 holds byte 0xFF, which ends the "
       "record for a display; use ASCII"},
      {"A\nok\n`\n\n  HI\n",
       "4: warning: a display reads page 2 otherwise: its name is empty, so a display takes its "
       "first cells for a name; give the page a name"},
      // A cell with bit 7 set among the first bytes of a nameless page ends
      // the name that a display reads.
      {"\n\xC3X\n",
       "1: warning: a display reads page 1 otherwise: its name is empty, so a display takes its "
       "first cells for a name; give the page a name"},
      // A name line longer than 41 bytes: the page's name is on line 1, and
      // its rest is the page's first row.
      {std::string(45, 'N') + "\nZ\xFE\n",
       "1: warning: a display reads page 1 otherwise: cell 2:2 holds byte 0xFE, which a display "
       "reads as 126 blanks; use ASCII"},
      // Read back unchanged: a 0x80 cell, a nameless page with no run byte
      // among its first bytes, ASCII alone.
      {"P\n\x80\x80\n", ""},
      {"\nHI\n", ""},
      {"P1\n  A\n`\nP2\n\tB\n", ""},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "pages.txt", c.source);
    const run_result r = run_program(VANTLEPACK_PROGRAM, {"pages.txt"}, dir.path);
    const testing::model_output model = testing::model_encode(c.source);
    EXPECT_EQ(r.exit_status, 0) << testing::hex(c.source);
    EXPECT_EQ(r.out, converted("pages.bin") + model.messages) << testing::hex(c.source);
    EXPECT_EQ(r.err, c.err.empty() ? "" : prefix + c.err + " [display-reads-otherwise]\n")
        << testing::hex(c.source);
    EXPECT_EQ(read_file(dir / "pages.bin"), model.records) << testing::hex(c.source);
  }
}

// The file is named as given, but made safe for a terminal.
TEST(CommandLine, EscapesTheFileNameOfAWarning) {
  scratch_dir dir;
  const std::string name = "a\x1b]0;x\a\\b\xC3\xA9.txt";
  write_file(dir / name, "P\n\xFF\n");
  const run_result r = run_program(VANTLEPACK_PROGRAM, {name}, dir.path);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "a\\x1B]0;x\\x07\\\\b\\xC3\\xA9.txt:1: warning: a display reads page 1 otherwise: "
            "cell 1:1 holds byte 0xFF, which ends the record for a display; use ASCII "
            "[display-reads-otherwise]\n");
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
  ASSERT_EQ(symlink("loop.txt", (dir / "loop.txt").c_str()), 0);
  for (const std::string input : {"missing.txt", "", "folder", "folder/", "loop.txt"}) {
    const run_result r = run(dir, {input});
    EXPECT_EQ(r.exit_status, failed) << input;
    EXPECT_EQ(r.out, cannot_open(input)) << input;
  }
  EXPECT_FALSE(exists(dir / "missing.bin"));
  EXPECT_FALSE(exists(dir / "folder.bin"));
  EXPECT_FALSE(exists(dir / "folder/.bin"));
  EXPECT_FALSE(exists(dir / ".bin"));
  EXPECT_FALSE(exists(dir / "loop.bin"));
}

TEST(CommandLine, ReportsAnOutputThatCannotBeCreated) {
  scratch_dir dir;
  // The output always sits in the input's folder, so a missing folder can only
  // be reached through a dangling link at the output path.
  write_file(dir / "dir.txt", page_source);
  mkdir((dir / "dir.bin").c_str(), 0700);
  write_file(dir / "gone.txt", page_source);
  ASSERT_EQ(symlink("no/such/folder/gone.bin", (dir / "gone.bin").c_str()), 0);

  for (const std::string stem : {"dir", "gone"}) {
    const run_result r = run(dir, {stem + ".txt"});
    EXPECT_EQ(r.exit_status, failed) << stem;
    EXPECT_EQ(r.out, converted(stem + ".bin") + cannot_open(stem + ".bin")) << stem;
    EXPECT_EQ(read_file(dir / (stem + ".txt")), page_source) << stem;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dir.bin"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "dir.bin"));
  EXPECT_FALSE(exists(dir / "no"));
}

TEST(CommandLine, WritesThroughADanglingLinkAtTheOutputPath) {
  scratch_dir dir;
  write_file(dir / "in.txt", page_source);
  ASSERT_EQ(symlink("target.dat", (dir / "in.bin").c_str()), 0);
  const run_result r = run(dir, {"in.txt"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, converted("in.bin") + page_messages);
  EXPECT_EQ(read_file(dir / "target.dat"), page_records);
  struct stat st;
  ASSERT_EQ(lstat((dir / "in.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir / "in.txt"), page_source);
}

TEST(CommandLine, NamesOutputsWithSpacesAndNonAsciiBytes) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"my pages \xC3\xA9.txt", "my pages \xC3\xA9.bin"},
      {"raw \xFF\xFE bytes", "raw \xFF\xFE bytes.bin"},
      {" lead.and trail. .src", " lead.and trail. .bin"},
      {"tab\tand\\back.slash", "tab\tand\\back.bin"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / c.input, page_source);
    const run_result r = run(dir, {c.input});
    EXPECT_EQ(r.exit_status, 0) << c.input;
    EXPECT_EQ(r.out, converted(c.output) + page_messages) << c.input;
    EXPECT_EQ(read_file(dir / c.output), page_records) << c.input;
    EXPECT_EQ(read_file(dir / c.input), page_source) << c.input;
  }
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

// A page source over several pipe buffers, with long lines, CR LF line ends
// and dropped rows, so that reads from a pipe end in the middle of lines.
std::string long_page_source() {
  std::string source;
  for (int page = 0; page < 600; ++page) {
    source += "PG" + std::to_string(page) + " title\n";
    for (int row = 0; row < page % 30; ++row) {
      source +=
          std::string(row % 7, ' ') + std::string(page % 50, static_cast<char>('a' + row % 26));
      source += page % 3 == 0 ? "\r\n" : "\n";
    }
    if (page % 5 != 0) source += "`\n";
  }
  return source;
}

TEST(CommandLine, ConvertsAFifoAsTheSameBytesFromAFile) {
  scratch_dir dir;
  const std::string source = long_page_source();
  ASSERT_GT(source.size(), 3u * 65536);
  ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0600), 0);

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Odd-sized writes, so that no read lines up with a line end.
    const int fd = open((dir / "pipe.txt").c_str(), O_WRONLY);
    for (std::size_t pos = 0; fd >= 0 && pos < source.size(); pos += 997) {
      const std::size_t n = std::min<std::size_t>(997, source.size() - pos);
      if (write(fd, source.data() + pos, n) != static_cast<ssize_t>(n)) _exit(1);
    }
    _exit(fd >= 0 ? 0 : 1);
  }
  const run_result r = run(dir, {"pipe.txt"});
  // Should the program have stopped reading, this frees a writer still
  // waiting to open the pipe, and its next write then fails.
  const int unblock = open((dir / "pipe.txt").c_str(), O_RDONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  int writer_status = 0;
  waitpid(writer, &writer_status, 0);

  const testing::model_output model = testing::model_encode(source);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, converted("pipe.bin") + model.messages);
  EXPECT_EQ(read_file(dir / "pipe.bin"), model.records);
  EXPECT_TRUE(WIFEXITED(writer_status) && WEXITSTATUS(writer_status) == 0);
}

TEST(CommandLine, WaitsForAReaderOfAFifoAtTheOutputPath) {
  scratch_dir dir;
  write_file(dir / "in.txt", page_source);
  ASSERT_EQ(mkfifo((dir / "in.bin").c_str(), 0600), 0);

  // The program runs under a child of its own, so that this process can be
  // the FIFO's reader while it runs.
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    const run_result r = run_program(VANTLEPACK_PROGRAM, {"in.txt"}, dir.path);
    write_file(dir / "stdout", r.out);
    write_file(dir / "stderr", r.err);
    _exit(r.exit_status);
  }
  // Until a reader comes the records have nowhere to go, so the program must
  // not finish: finishing would lose them. It gets that far in well under
  // half a second when it does not wait.
  int status = 0;
  pid_t finished = 0;
  for (int i = 0; i < 50 && finished == 0; ++i) {
    finished = waitpid(runner, &status, WNOHANG);
    if (finished == 0) usleep(10000);
  }
  EXPECT_EQ(finished, 0) << "the program finished while nothing read its records";

  const int fd = open((dir / "in.bin").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  fcntl(fd, F_SETFL, 0);  // blocking reads from here on, to the writer's close
  std::string records;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) records.append(buffer, n);
  close(fd);
  if (finished == 0) {
    ASSERT_EQ(waitpid(runner, &status, 0), runner);
  }

  EXPECT_EQ(records, page_records);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(dir / "stdout"), converted("in.bin") + page_messages);
  EXPECT_EQ(read_file(dir / "stderr"), "");
  EXPECT_EQ(read_file(dir / "in.txt"), page_source);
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
  std::string messages;
  for (int i = 0; i < 200; ++i) {
    big += page + "`\n";
    messages += "Vantle Page: P.\n";
  }
  write_file(dir / "big.txt", big);
  // Whether or not the caller ignores the signal that the limit raises.
  for (const bool ignored : {true, false}) {
    run_options limited;
    limited.file_size_limit = 20000;
    limited.ignore_sigxfsz = ignored;
    const run_result r = run(dir, {"big.txt"}, limited);
    EXPECT_EQ(r.exit_status, failed) << ignored;
    EXPECT_EQ(r.out, converted("big.bin") + messages + could_not_write("big.bin")) << ignored;
    EXPECT_FALSE(exists(dir / "big.bin")) << ignored;
  }
}

// Started so, the program would otherwise get descriptor 0 for the input and
// 1 for the output, and its messages, more than a buffer holds, would be
// written into the records.
TEST(CommandLine, KeepsMessagesOutOfTheRecordsWhenStandardOutputIsClosed) {
  scratch_dir dir;
  std::string source;
  for (int i = 0; i < 1000; ++i) source += page_source;
  write_file(dir / "pages.txt", source);
  run_options closed;
  closed.close_stdin_stdout = true;
  const run_result r = run_program(VANTLEPACK_PROGRAM, {"pages.txt"}, dir.path, closed);
  EXPECT_EQ(read_file(dir / "pages.bin"), testing::model_encode(source).records);
  // No message reached a reader: that is a failed standard output.
  EXPECT_EQ(r.exit_status, failed);
  EXPECT_EQ(r.err, "vantlepack: Could not write standard output.\n");

  // A failure message that it lost is told on standard error too.
  const run_result missing = run_program(VANTLEPACK_PROGRAM, {"missing.txt"}, dir.path, closed);
  EXPECT_EQ(missing.exit_status, failed);
  EXPECT_EQ(missing.err,
            "vantlepack: Could not write standard output.\n"
            "vantlepack: Could not open file - 'missing.txt'.\n");
}

// Many short pages: their messages are far more than a pipe holds, so that a
// reader that leaves early is left while the program still writes.
std::string many_pages_source() {
  std::string source;
  for (int page = 0; page < 20000; ++page)
    source += "PG" + std::to_string(page) + " t\nAB\n  C\n`\n";
  return source;
}

// Pages of 24 full rows: 940 bytes of records each.
std::string full_pages_source(int pages) {
  std::string page = "P\n";
  for (int row = 0; row < 24; ++row) page += std::string(39, 'x') + "\n";
  page += "`\n";
  std::string source;
  for (int i = 0; i < pages; ++i) source += page;
  return source;
}

const std::string stdout_failed = "vantlepack: Could not write standard output.\n";

// A failed standard output neither stops the conversion nor kills the
// program: the records are whole, and standard error says what was lost.
TEST(CommandLine, CompletesTheOutputWhenStandardOutputFails) {
  const std::string source = many_pages_source();
  const std::string records = testing::model_encode(source).records;
  run_options head_c1;  // vantlepack big.txt | head -c1
  head_c1.stdout_pipe_bytes = 1;
  run_options no_reader;  // the reader is gone before the first write
  no_reader.stdout_pipe_bytes = 0;
  run_options full;  // vantlepack big.txt > /dev/full
  full.stdout_path = "/dev/full";
  run_options full_and_err_to_input = full;  // ... 2>>big.txt
  full_and_err_to_input.stderr_path = "big.txt";
  const struct {
    const char* name;
    std::vector<std::string> args;
    run_options options;
    std::string err;       // on standard error
    std::string records;   // in big.bin
    std::string out_head;  // what the pipe took
  } cases[] = {
      {"pipe closed early", {"big.txt"}, head_c1, stdout_failed, records, "O"},
      {"pipe without a reader", {"big.txt"}, no_reader, stdout_failed, records, ""},
      {"full device", {"big.txt"}, full, stdout_failed, records, ""},
      {"usage on a full device", {}, full, stdout_failed, "", ""},
      {"standard error is the input", {"big.txt"}, full_and_err_to_input, "", records, ""},
      {"usage into a pipe without a reader", {}, no_reader, stdout_failed, "", ""},
      {"a lost failure message",
       {"missing.txt"},
       full,
       stdout_failed + cannot_open("missing.txt"),
       "",
       ""},
      {"a lost write failure",
       {"full.txt"},
       no_reader,
       stdout_failed + "vantlepack: Could not write file - 'full.bin'.\n",
       "",
       ""},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "big.txt", source);
    write_file(dir / "full.txt", page_source);
    ASSERT_EQ(symlink("/dev/full", (dir / "full.bin").c_str()), 0);
    const run_result r = run_program(VANTLEPACK_PROGRAM, c.args, dir.path, c.options);
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_EQ(r.exit_status, failed) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_TRUE(read_file(dir / "big.bin") == c.records) << c.name;
    if (c.options.stdout_pipe_bytes >= 0) {
      EXPECT_EQ(r.out, c.out_head) << c.name;
    }
    EXPECT_TRUE(read_file(dir / "big.txt") == source) << c.name;
  }
}

// A FIFO at the output path whose reader leaves early fails a write of the
// records, which is reported like any other.
TEST(CommandLine, ReportsAFifoOutputWhoseReaderLeaves) {
  scratch_dir dir;
  const std::string source = many_pages_source();
  write_file(dir / "big.txt", source);
  ASSERT_EQ(mkfifo((dir / "big.bin").c_str(), 0600), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    const int fd = open((dir / "big.bin").c_str(), O_RDONLY);
    char byte = 0;
    _exit(fd >= 0 && read(fd, &byte, 1) == 1 ? 0 : 1);
  }
  const run_result r = run_program(VANTLEPACK_PROGRAM, {"big.txt"}, dir.path);
  int reader_status = 0;
  waitpid(reader, &reader_status, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, failed);
  EXPECT_EQ(r.out, converted("big.bin") + testing::model_encode(source).messages +
                       could_not_write("big.bin"));
  EXPECT_EQ(r.err, "");
  struct stat st;
  EXPECT_TRUE(stat((dir / "big.bin").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// A recipe that pipes the messages into grep -q: whatever becomes of the
// messages, the record file that make finds afterwards is whole.
TEST(CommandLine, LeavesMakeAWholeRecordFileWhenARecipePipesIntoGrep) {
  if (std::system("command -v make >/dev/null 2>&1") != 0) GTEST_SKIP() << "make is not installed";
  scratch_dir dir;
  const std::string source = many_pages_source();
  write_file(dir / "big.txt", source);
  write_file(dir / "Makefile",
             "%.bin: %.txt\n\t$(VANTLEPACK) $< | grep -q 'Vantle Page: PG1\\.'\n");
  const std::string records = testing::model_encode(source).records;
  for (int pass = 0; pass < 2; ++pass) {
    run_options shell;
    shell.host_program = true;
    const run_result r =
        run_program("/bin/sh",
                    {"-c", "exec make -s VANTLEPACK='" + testing::emulator_prefix() +
                               testing::program_for_path(VANTLEPACK_PROGRAM) + "' big.bin"},
                    dir.path, shell);
    EXPECT_EQ(r.exit_status, 0) << pass << r.out << r.err;
    EXPECT_TRUE(read_file(dir / "big.bin") == records) << pass;
  }
}

// Standard output redirected to the input or to the output is refused before
// anything is printed or opened for writing.
TEST(CommandLine, RefusesAStandardOutputThatIsTheInputOrTheOutput) {
  // Over a read block, so that messages appended to it would be read back.
  const std::string source = full_pages_source(100);
  const std::string old_output = "old records";
  const std::string is_input = "vantlepack: Standard output is the input file - 'y.txt'.\n";
  const std::string is_output = "vantlepack: Standard output is the output file - 'y.bin'.\n";
  const struct {
    const char* name;
    const char* stdout_file;
    bool append;
    bool with_stderr;         // 2>&1 as well
    const char* stderr_file;  // ... or 2>> this file, of the run's own
    std::string err;
  } cases[] = {
      {"vantlepack y.txt >>y.txt", "y.txt", true, false, nullptr, is_input},
      {"vantlepack y.txt >>y.txt 2>&1", "y.txt", true, true, nullptr, ""},
      {"vantlepack y.txt >>y.txt 2>>y.bin", "y.txt", true, false, "y.bin", ""},
      {"vantlepack y.txt >>y.bin", "y.bin", true, false, nullptr, is_output},
      {"vantlepack y.txt >>y.bin 2>&1", "y.bin", true, true, nullptr, ""},
      {"vantlepack y.txt >>y.bin 2>>y.txt", "y.bin", true, false, "y.txt", ""},
      {"vantlepack y.txt >>target, y.bin a link to it", "target", true, false, nullptr, is_output},
      {"vantlepack y.txt >y.bin", "y.bin", false, false, nullptr, is_output},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "y.txt", source);
    if (std::string(c.stdout_file) == "target") {
      write_file(dir / "target", old_output);
      ASSERT_EQ(symlink("target", (dir / "y.bin").c_str()), 0);
    } else {
      write_file(dir / "y.bin", old_output);
    }
    run_options redirected;
    redirected.stdout_path = dir / c.stdout_file;
    redirected.stdout_append = c.append;
    redirected.stderr_to_stdout = c.with_stderr;
    if (c.stderr_file != nullptr) redirected.stderr_path = c.stderr_file;
    const run_result r = run_program(VANTLEPACK_PROGRAM, {"y.txt"}, dir.path, redirected);
    EXPECT_EQ(r.exit_status, failed) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_TRUE(read_file(dir / "y.txt") == source) << c.name;
    // Appended to, the output keeps its old bytes: it was never opened.
    EXPECT_EQ(read_file(dir / "y.bin"), c.append ? old_output : "") << c.name;
  }

  // Nor does a failure that standard output cannot carry go into the file at
  // the output path, though the input never opened.
  scratch_dir dir;
  write_file(dir / "missing.bin", old_output);
  run_options full;
  full.stdout_path = "/dev/full";
  full.stderr_path = "missing.bin";
  EXPECT_EQ(run_program(VANTLEPACK_PROGRAM, {"missing.txt"}, dir.path, full).exit_status, failed);
  EXPECT_EQ(read_file(dir / "missing.bin"), old_output);
}

// Feeds a FIFO from a child process: `first`, then, once released, `rest`,
// and then closes it.
struct fifo_feeder {
  pid_t pid = -1;
  int release_fd = -1;
};

fifo_feeder start_feeding(const std::string& fifo, const std::string& first,
                          const std::string& rest) {
  int control[2];
  if (pipe(control) != 0) std::abort();
  fifo_feeder feeder;
  feeder.pid = fork();
  if (feeder.pid == 0) {
    close(control[1]);
    const int fd = open(fifo.c_str(), O_WRONLY);
    const auto write_all = [fd](const std::string& bytes) {
      for (std::size_t pos = 0; pos < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + pos, bytes.size() - pos);
        if (n <= 0) _exit(1);
        pos += static_cast<std::size_t>(n);
      }
    };
    write_all(first);
    char byte = 0;
    if (read(control[0], &byte, 1) != 1) _exit(1);
    write_all(rest);
    _exit(0);
  }
  close(control[0]);
  feeder.release_fd = control[1];
  return feeder;
}

void release(const fifo_feeder& feeder) {
  const char byte = 1;
  EXPECT_EQ(write(feeder.release_fd, &byte, 1), 1);
}

void stop(fifo_feeder& feeder) {
  close(feeder.release_fd);
  kill(feeder.pid, SIGKILL);
  waitpid(feeder.pid, nullptr, 0);
}

// Waits until the file at path (links followed) holds records, more bytes
// than any old contents of it, so that the program is in the middle of its
// conversion.
bool wait_for_records(const std::string& path) {
  for (int i = 0; i < 10000; ++i) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 100) return true;
    usleep(1000);
  }
  return false;
}

// A signal part-way through removes the partial output and then ends the
// program itself; one that the caller ignored changes nothing.
TEST(CommandLine, RemovesThePartialOutputOnASignalAndEndsByIt) {
  // Several read blocks, so that records have been written before the program
  // waits for the rest.
  const std::string first = full_pages_source(300);
  const std::string rest = full_pages_source(2);
  const struct {
    int signal;
    bool ignored;
  } cases[] = {
      {SIGINT, false},  {SIGTERM, false}, {SIGHUP, false},
      {SIGQUIT, false}, {SIGHUP, true},   {SIGINT, true},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    ASSERT_EQ(mkfifo((dir / "in.txt").c_str(), 0600), 0);
    fifo_feeder feeder = start_feeding(dir / "in.txt", first, rest);
    run_options options;
    if (c.ignored) options.ignored_signal = c.signal;
    started_program program = start_program(VANTLEPACK_PROGRAM, {"in.txt"}, dir.path, options);
    EXPECT_TRUE(wait_for_records(dir / "in.bin")) << c.signal;
    kill(program.pid, c.signal);
    if (c.ignored) {
      usleep(20000);
      release(feeder);
    }
    const run_result r = finish_program(program);
    stop(feeder);
    if (c.ignored) {
      EXPECT_EQ(r.exit_status, 0) << c.signal;
      EXPECT_TRUE(read_file(dir / "in.bin") == testing::model_encode(first + rest).records);
    } else {
      EXPECT_EQ(r.signal, c.signal);
      EXPECT_FALSE(exists(dir / "in.bin")) << c.signal;
    }
    EXPECT_EQ(r.err, "") << c.signal;
  }
}

// An incomplete output that cannot be removed is left empty under every name
// and dated the epoch, so that make takes it for out of date.
TEST(CommandLine, EmptiesAndDatesAnIncompleteOutputThatCannotBeRemoved) {
  constexpr int nobody = 65534;  // a read-only folder binds root only as another user
  enum failure { write_fails, signal_arrives };
  enum place { read_only_folder, link_at_path, second_hard_link };
  for (const failure how : {write_fails, signal_arrives}) {
    for (const place where : {read_only_folder, link_at_path, second_hard_link}) {
      const std::string name = std::string(how == write_fails ? "a failed write" : "SIGTERM") +
                               " with " +
                               (where == read_only_folder ? "a read-only folder"
                                : where == link_at_path   ? "a link at the output path"
                                                          : "a second hard link");
      scratch_dir dir;
      ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
      ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
      ASSERT_EQ(mkfifo((dir / "d/in.txt").c_str(), 0666), 0);
      ASSERT_EQ(chmod((dir / "d/in.txt").c_str(), 0666), 0);
      std::string left = dir / "d/in.bin";  // where the emptied file stays
      std::string program_path = VANTLEPACK_PROGRAM;
      run_options options;
      if (where == read_only_folder) {
        write_file(dir / "d/in.bin", "old records");
        if (geteuid() == 0) {
          ASSERT_EQ(chown((dir / "d/in.bin").c_str(), nobody, nobody), 0);
          options.user = nobody;
          // The build tree may lie in a folder that only root may enter (a
          // checkout in a fresh mktemp -d): the other user runs a copy.
          program_path = dir / "vantlepack";
          std::filesystem::copy_file(testing::program_for_path(VANTLEPACK_PROGRAM), program_path);
          ASSERT_EQ(chmod(program_path.c_str(), 0755), 0);
        }
        ASSERT_EQ(chmod((dir / "d").c_str(), 0555), 0);
      } else if (where == link_at_path) {
        left = dir / "target";
        ASSERT_EQ(symlink("../target", (dir / "d/in.bin").c_str()), 0);
      } else {
        left = dir / "other";
        write_file(left, "old records");
        ASSERT_EQ(link(left.c_str(), (dir / "d/in.bin").c_str()), 0);
      }
      if (how == write_fails) options.file_size_limit = 100000;

      const std::string first = full_pages_source(300);
      fifo_feeder feeder = start_feeding(dir / "d/in.txt", first, "");
      started_program program = start_program(program_path, {"in.txt"}, dir / "d", options);
      if (how == signal_arrives) {
        EXPECT_TRUE(wait_for_records(dir / "d/in.bin")) << name;
        kill(program.pid, SIGTERM);
      } else {
        release(feeder);
      }
      const run_result r = finish_program(program);
      stop(feeder);
      chmod((dir / "d").c_str(), 0755);

      if (how == signal_arrives) {
        EXPECT_EQ(r.signal, SIGTERM) << name;
      } else {
        EXPECT_EQ(r.exit_status, failed) << name;
        EXPECT_TRUE(r.out.ends_with(could_not_write("in.bin"))) << name << r.out;
      }
      struct stat st;
      ASSERT_EQ(stat(left.c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_size, 0) << name;
      EXPECT_EQ(st.st_mtime, 0) << name;
      EXPECT_EQ(exists(dir / "d/in.bin"), where != second_hard_link) << name;
    }
  }
}

// No large buffer lives on the stack: a multi-page conversion runs within a
// 32 KiB stack, as ulimit -s 32 leaves it.
TEST(CommandLine, ConvertsWithinASmallStack) {
  scratch_dir dir;
  const std::string source = long_page_source();
  write_file(dir / "pages.txt", source);
  run_options small;
  small.stack_limit = 32L * 1024;
  small.small_environment = true;
  const run_result r = run(dir, {"pages.txt"}, small);
  const testing::model_output expected = testing::model_encode(source);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, converted("pages.bin") + expected.messages);
  EXPECT_TRUE(read_file(dir / "pages.bin") == expected.records);
}

TEST(CommandLine, ConvertsTheExample) {
  scratch_dir dir;
  const std::string example = read_file(VANTLEPACK_EXAMPLES "/pages.txt");
  ASSERT_FALSE(example.empty());
  write_file(dir / "pages.txt", example);
  const run_result r = run(dir, {"pages.txt"});
  const testing::model_output expected = testing::model_encode(example);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, converted("pages.bin") + expected.messages);
  EXPECT_EQ(read_file(dir / "pages.bin"), expected.records);
}

// Names and paths from outside never drive a terminal: on one, their control
// bytes, DEL and bytes with bit 7 set are escaped; to a file or a pipe they
// are written as they are. Diagnostics on standard error are always escaped.
TEST(CommandLine, EscapesNamesAndPathsOnlyForATerminal) {
  const std::string name = "e\x1b]0;owned\a\xC3.txt";
  const std::string source = "N\x1b[2J\x7F\\ title\nrow\n";
  const std::string raw_out =
      "Output filename is e\x1b]0;owned\a\xC3.bin.\nVantle Page: N\x1b[2J\x7F\\.\n";
  const std::string escaped_out =
      "Output filename is e\\x1B]0;owned\\x07\\xC3.bin.\nVantle Page: N\\x1B[2J\\x7F\\\\.\n";
  for (const bool terminal : {false, true}) {
    scratch_dir dir;
    write_file(dir / name, source);
    run_options options;
    options.stdout_terminal = terminal;
    const run_result r = run_program(VANTLEPACK_PROGRAM, {name}, dir.path, options);
    EXPECT_EQ(r.exit_status, 0) << terminal;
    EXPECT_EQ(r.out, terminal ? escaped_out : raw_out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "e\x1b]0;owned\a\xC3.bin"), testing::model_encode(source).records);
  }
  // A terminal is shown no raw byte of a failure either.
  scratch_dir dir;
  run_options options;
  options.stdout_terminal = true;
  const run_result missing = run_program(VANTLEPACK_PROGRAM, {name}, dir.path, options);
  EXPECT_EQ(missing.out, "vantlepack: Could not open file - 'e\\x1B]0;owned\\x07\\xC3.txt'.\n");
  // The refusals go to standard error: escaped wherever it goes.
  write_file(dir / name, source);
  run_options appended;
  appended.stdout_path = dir / name;
  appended.stdout_append = true;
  const run_result refused = run_program(VANTLEPACK_PROGRAM, {name}, dir.path, appended);
  EXPECT_EQ(refused.exit_status, failed);
  EXPECT_EQ(refused.err,
            "vantlepack: Standard output is the input file - 'e\\x1B]0;owned\\x07\\xC3.txt'.\n");
}

// Two runs at once that write one output take turns: whichever ends last,
// the output holds one run's records, whole.
TEST(CommandLine, TwoRunsIntoOneOutputLeaveOneWhole) {
  scratch_dir dir;
  const std::string a = full_pages_source(4000);
  std::string b = long_page_source();
  while (b.size() < a.size()) b += long_page_source();
  write_file(dir / "x.txt", a);
  write_file(dir / "x.md", b);
  const std::string records_a = testing::model_encode(a).records;
  const std::string records_b = testing::model_encode(b).records;
  for (int round = 0; round < 8; ++round) {
    run_options quiet;
    quiet.stdout_path = "/dev/null";
    started_program first = start_program(VANTLEPACK_PROGRAM, {"x.txt"}, dir.path, quiet);
    started_program second = start_program(VANTLEPACK_PROGRAM, {"x.md"}, dir.path, quiet);
    EXPECT_EQ(finish_program(first).exit_status, 0) << round;
    EXPECT_EQ(finish_program(second).exit_status, 0) << round;
    const std::string output = read_file(dir / "x.bin");
    EXPECT_TRUE(output == records_a || output == records_b)
        << "round " << round << ": " << output.size() << " bytes";
  }
}

// Standard output that is the very FIFO or device at the output path would
// mix the messages into the records on their way to the reader.
TEST(CommandLine, RefusesAStandardOutputThatIsTheFifoAtTheOutputPath) {
  scratch_dir dir;
  write_file(dir / "q.txt", page_source);
  ASSERT_EQ(mkfifo((dir / "q.bin").c_str(), 0600), 0);
  // The reader that the shell's > waits for.
  const pid_t reader = fork();
  if (reader == 0) {
    const int fd = open((dir / "q.bin").c_str(), O_RDONLY);
    char byte;
    _exit(fd >= 0 && read(fd, &byte, 1) == 0 ? 0 : 1);
  }
  run_options into_fifo;
  into_fifo.stdout_path = dir / "q.bin";
  const run_result r = run_program(VANTLEPACK_PROGRAM, {"q.txt"}, dir.path, into_fifo);
  EXPECT_EQ(r.exit_status, failed);
  EXPECT_EQ(r.err, "vantlepack: Standard output is the output file - 'q.bin'.\n");
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader was given nothing";

  // /dev/null takes both, harmlessly.
  ASSERT_EQ(symlink("/dev/null", (dir / "n.bin").c_str()), 0);
  write_file(dir / "n.txt", page_source);
  run_options into_null;
  into_null.stdout_path = "/dev/null";
  EXPECT_EQ(run(dir, {"n.txt"}, into_null).exit_status, 0);
}

// Refused, an output that the shell emptied is dated the epoch, so that make
// builds it again; one that holds bytes keeps them and its date.
TEST(CommandLine, DatesAnEmptiedOutputTheEpochWhenRefusing) {
  scratch_dir dir;
  write_file(dir / "y.txt", page_source);
  const struct {
    bool append;
    const char* old;
    bool epoch;
  } cases[] = {{false, "old records", true}, {true, "old records", false}, {true, "", true}};
  for (const auto& c : cases) {
    write_file(dir / "y.bin", c.old);
    const timespec day[2] = {{86400, 0}, {86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "y.bin").c_str(), day, 0), 0);
    run_options into_output;
    into_output.stdout_path = dir / "y.bin";
    into_output.stdout_append = c.append;
    const run_result r = run_program(VANTLEPACK_PROGRAM, {"y.txt"}, dir.path, into_output);
    EXPECT_EQ(r.exit_status, failed);
    struct stat st;
    ASSERT_EQ(stat((dir / "y.bin").c_str(), &st), 0);
    EXPECT_EQ(read_file(dir / "y.bin"), c.append ? c.old : "");
    if (c.epoch) {
      EXPECT_EQ(st.st_mtime, 0) << c.append;
    } else {
      EXPECT_EQ(st.st_mtime, 86400) << c.append;
    }
  }
}

// From a FIFO, each page's message comes as soon as its name line has, while
// the writer is still to send the rest.
TEST(CommandLine, TellsOfEachPageAsAFifoBringsIt) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir / "live.txt").c_str(), 0600), 0);
  fifo_feeder feeder = start_feeding(dir / "live.txt", "P1 title\nAB\n`\nP2\n", "  C\n");
  run_options to_file;
  to_file.stdout_path = dir / "said";
  started_program program = start_program(VANTLEPACK_PROGRAM, {"live.txt"}, dir.path, to_file);
  const std::string before_end = converted("live.bin") + page_messages;
  bool told = false;
  for (int i = 0; i < 10000 && !told; ++i) {
    told = read_file(dir / "said") == before_end;
    if (!told) usleep(1000);
  }
  EXPECT_TRUE(told) << "told so far: " << read_file(dir / "said");
  release(feeder);
  EXPECT_EQ(finish_program(program).exit_status, 0);
  stop(feeder);
  EXPECT_EQ(read_file(dir / "said"), before_end);
  EXPECT_EQ(read_file(dir / "live.bin"), page_records);
}

}  // namespace
}  // namespace vantlepack
