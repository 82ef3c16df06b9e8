// Every transcript in the README, the guides in doc/ and the manual pages is
// run against the built programs and compared with what it shows, so that
// the documents cannot drift from the programs; and every link between the
// Markdown documents leads somewhere. doc/development.md says how a
// transcript is marked.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace vantlepack {
namespace {

using testing::read_file;
using testing::run_program;
using testing::run_result;
using testing::scratch_dir;
using testing::write_file;

// A document of the project, as its transcripts are read and run.
struct document {
  std::string name;  // in messages, from the top of the source tree
  std::string path;  // what is read: a manual page as the build configures it
  bool manual_page;  // run beside pages.txt, as a reader of the installed page
                     // would; a Markdown document beside examples/pages.txt,
                     // from the top of a clone
};

// A block of a document: a fenced block of Markdown, or an .EX/.EE block of
// a manual page with its requests left out and its escapes resolved.
struct doc_block {
  int line = 0;           // of its first line of text, from 1
  std::string file_name;  // Markdown: NAME of a "file=NAME" word in the info string
  std::vector<std::string> lines;
  std::string bad_escape;  // manual page: the first escape this reader does not know
};

// One command of a transcript and the output shown after it.
struct shown_command {
  int line = 0;
  std::string command;
  std::string output;  // each line shown, with its line feed
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The backticks of a Markdown fence that `line` opens or closes (three or
// more, indented by at most three blanks), and how far it is indented; 0
// backticks when it is no fence.
struct fence {
  std::size_t ticks;
  std::size_t indent;
};

fence fence_of(const std::string& line) {
  const std::size_t indent = line.find_first_not_of(' ');
  if (indent > 3 || line.compare(indent, 3, "```") != 0) return {0, 0};
  const std::size_t after = line.find_first_not_of('`', indent);
  return {(after == std::string::npos ? line.size() : after) - indent, indent};
}

// The fenced blocks of a Markdown text: an opening fence with an optional
// info string, and a closing fence of at least as many backticks alone.
std::vector<doc_block> markdown_blocks(const std::string& text) {
  const std::vector<std::string> lines = split_lines(text);
  std::vector<doc_block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const fence open = fence_of(lines[i]);
    if (open.ticks == 0) continue;
    doc_block block;
    block.line = static_cast<int>(i) + 2;
    const std::string info = lines[i].substr(open.indent + open.ticks);
    for (std::size_t at = 0; at < info.size();) {
      const std::size_t end = std::min(info.find(' ', at), info.size());
      const std::string word = info.substr(at, end - at);
      if (starts_with(word, "file=")) block.file_name = word.substr(5);
      at = end + 1;
    }
    for (++i; i < lines.size(); ++i) {
      const fence close = fence_of(lines[i]);
      if (close.ticks >= open.ticks &&
          lines[i].find_first_not_of('`', close.indent) == std::string::npos) {
        break;
      }
      // Content is taken back by the fence's own indentation.
      const std::size_t blanks = std::min(open.indent, lines[i].find_first_not_of(' '));
      block.lines.push_back(lines[i].substr(std::min(blanks, lines[i].size())));
    }
    blocks.push_back(block);
  }
  return blocks;
}

// The text that roff prints for a line of an example, with the escapes that
// the manual pages use; the first other escape goes to `bad` and is kept.
std::string unescape_roff(const std::string& in, std::string& bad) {
  const struct {
    const char* escape;
    const char* text;
  } escapes[] = {
      {"\\-", "-"},   {"\\e", "\\"},   {"\\\\", "\\"},  {"\\&", ""},    {"\\(aq", "'"},
      {"\\(ga", "`"}, {"\\(dq", "\""}, {"\\(rs", "\\"}, {"\\(ti", "~"}, {"\\(ha", "^"},
      {"\\fB", ""},   {"\\fI", ""},    {"\\fR", ""},    {"\\fP", ""},
  };
  std::string out;
  for (std::size_t at = 0; at < in.size();) {
    if (in[at] != '\\') {
      out += in[at++];
      continue;
    }
    bool known = false;
    for (const auto& e : escapes) {
      if (in.compare(at, std::char_traits<char>::length(e.escape), e.escape) == 0) {
        out += e.text;
        at += std::char_traits<char>::length(e.escape);
        known = true;
        break;
      }
    }
    if (!known) {
      if (bad.empty()) bad = in.substr(at, 4);
      out += in[at++];
    }
  }
  return out;
}

// The examples of a manual page: the text lines between .EX and .EE.
std::vector<doc_block> manual_page_blocks(const std::string& text) {
  const std::vector<std::string> lines = split_lines(text);
  std::vector<doc_block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != ".EX") continue;
    doc_block block;
    block.line = static_cast<int>(i) + 2;
    for (++i; i < lines.size() && lines[i] != ".EE"; ++i) {
      // A request (.ta 8n) prints nothing.
      if (starts_with(lines[i], ".") || starts_with(lines[i], "'")) continue;
      block.lines.push_back(unescape_roff(lines[i], block.bad_escape));
    }
    blocks.push_back(block);
  }
  return blocks;
}

// A transcript is a block whose first line is a command, "$ " and the
// command; each line after a command, up to the next, is a line of what it
// prints, standard output and standard error together as a terminal shows
// them. A command followed by no line prints nothing.
bool is_transcript(const doc_block& b) { return !b.lines.empty() && starts_with(b.lines[0], "$ "); }

std::vector<shown_command> commands_of(const doc_block& b) {
  std::vector<shown_command> commands;
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    if (starts_with(b.lines[i], "$ ")) {
      commands.push_back({b.line + static_cast<int>(i), b.lines[i].substr(2), ""});
    } else {
      commands.back().output += b.lines[i] + "\n";
    }
  }
  return commands;
}

// The lines of `text` marked as diff(1) marks them against `from`: " " for a
// line of both, "-" for one of `from` alone, "+" for one of `text` alone.
std::string line_diff(const std::string& from, const std::string& text) {
  const std::vector<std::string> a = split_lines(from);
  const std::vector<std::string> b = split_lines(text);
  // common[i][j]: the longest common subsequence of a[i..] and b[j..].
  std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] =
          a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::string diff;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      diff += " " + a[i++] + "\n";
      ++j;
    } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
      diff += "-" + a[i++] + "\n";
    } else {
      diff += "+" + b[j++] + "\n";
    }
  }
  if (!text.empty() && text.back() != '\n') diff += "\\ the output ends without a line feed\n";
  return diff;
}

std::string single_quoted(const std::string& s) { return "'" + s + "'"; }

// Where the example lies for a transcript of `doc`, from the folder it runs in.
std::string example_folder(const document& doc) { return doc.manual_page ? "" : "examples/"; }

// Ends what each command of a transcript prints on the terminal: the
// script writes it with printf '\036'.
constexpr char command_end = '\036';

// Runs `script` with bash in the folder `cwd`, its standard output and
// standard error on a new pseudo-terminal, as a reader's shell runs at a
// prompt, and returns all that reaches the terminal up to the `ends`th
// command_end, which the script writes after each command. The terminal
// passes bytes as they are written, without turning line feeds into CR LF.
std::string run_on_terminal(const std::string& script, const std::string& cwd, std::size_t ends) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  const char* slave_name =
      master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  if (slave_name == nullptr) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    if (master >= 0) close(master);
    return "";
  }
  const std::string slave_path = slave_name;
  // Held open here too, so that what the shell wrote is still there to be
  // read after it has gone.
  const int held = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (held < 0 || tcgetattr(held, &mode) != 0) {
    ADD_FAILURE() << slave_path << ": " << std::strerror(errno);
    close(master);
    if (held >= 0) close(held);
    return "";
  }
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(held, TCSANOW, &mode);

  const pid_t pid = fork();
  if (pid == 0) {
    // The terminal becomes the shell's own, as a login's is.
    setsid();
    const int terminal = open(slave_path.c_str(), O_RDWR);
    if (terminal < 0 || dup2(terminal, 0) < 0 || dup2(terminal, 1) < 0 || dup2(terminal, 2) < 0 ||
        chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    char shell[] = "/bin/bash";
    std::string script_copy = script;
    char* argv[] = {shell, script_copy.data(), nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    // Not a dumb terminal: a transcript of coloured output shows its escapes.
    char term[] = "TERM=xterm";
    // A transcript shows what the terminal shows, not a pager's screen; the
    // terminal is 80 columns wide, which holds one picture a row.
    char pager[] = "VANTLESHOW_PAGER=cat";
    char columns[] = "COLUMNS=80";
    char* environment[] = {path, term, pager, columns, nullptr};
    execve(shell, argv, environment);
    _exit(127);
  }
  // The terminal hands on what is written to it a moment later, so the end
  // of the output is told by the marks, not by the shell's exit; a shell
  // that ends early is waited for a second more.
  std::string out;
  bool exited = pid < 0;
  while (static_cast<std::size_t>(std::count(out.begin(), out.end(), command_end)) < ends) {
    pollfd ready{master, POLLIN, 0};
    const int n = poll(&ready, 1, exited ? 1000 : 20);
    if (n > 0 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (exited) break;
    int status = 0;
    exited = waitpid(pid, &status, WNOHANG) == pid;
    if (exited && !WIFEXITED(status)) ADD_FAILURE() << "the shell was killed";
  }
  if (!exited) waitpid(pid, nullptr, 0);
  close(held);
  close(master);
  return out;
}

// Runs the commands of a transcript of `doc` with bash, the shell that a
// reader most likely types them into, on a terminal, one after the other in
// one shell, in a new folder that holds the bundled example and its
// records, and the files shown before it in the document; the built
// programs come first on the PATH. Returns what each command printed.
std::vector<std::string> run_transcript(const document& doc,
                                        const std::vector<shown_command>& commands,
                                        const std::vector<doc_block>& files) {
  scratch_dir work;
  scratch_dir aside;  // the programs and the script, out of the commands' way
  const std::string examples = work / example_folder(doc);
  std::filesystem::create_directories(examples);
  write_file(examples + "pages.txt", read_file(VANTLEPACK_EXAMPLES "/pages.txt"));
  // The records, as the Quick start leaves them.
  const run_result packed = run_program(VANTLEPACK_PROGRAM, {"pages.txt"}, examples);
  EXPECT_EQ(packed.exit_status, 0) << packed.out << packed.err;
  for (const doc_block& f : files) {
    std::string bytes;
    for (const std::string& l : f.lines) bytes += l + "\n";
    std::filesystem::create_directories(std::filesystem::path(work / f.file_name).parent_path());
    write_file(work / f.file_name, bytes);
  }

  // The JavaScript module of the build tree, as a project that depends on
  // it has it, for the examples that import it.
  if (doc.name == "doc/javascript.md") {
    std::filesystem::create_directories(work / "node_modules");
    std::filesystem::create_directory_symlink(VANTLEPACK_JS_DIR, work / "node_modules/vantlepack");
  }

  // Programs of a cross build run through its emulator.
  const std::string bin = aside / "bin";
  std::filesystem::create_directory(bin);
  const struct {
    const char* name;
    const char* path;
  } programs[] = {{"vantlepack", VANTLEPACK_PROGRAM}, {"vantleshow", VANTLESHOW_PROGRAM}};
  for (const auto& p : programs) {
    const std::string wrapper = bin + "/" + p.name;
    write_file(wrapper, "#!/bin/sh\nexec " + testing::emulator_prefix() +
                            single_quoted(testing::program_for_path(p.path)) + " \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  }

  // One shell, so that a command sees what the ones before it did ($?, cd).
  // Standard input is empty, as nothing is typed.
  std::string script =
      "PATH=" + single_quoted(bin) + ":/usr/bin:/bin\nLC_ALL=C\nexport PATH LC_ALL\n";
  // The Python package of the build tree, for the examples that use it.
  script += "PYTHONPATH=" + single_quoted(VANTLEPACK_PYTHON_DIR) +
            "\nPYTHONDONTWRITEBYTECODE=1\nexport PYTHONPATH PYTHONDONTWRITEBYTECODE\n";
  for (const shown_command& c : commands) {
    script += "{\n" + c.command +
              "\n} </dev/null\ntranscript_status=$?\nprintf '\\036'\n(exit $transcript_status)\n";
  }
  write_file(aside / "script", script);
  const std::string shown = run_on_terminal(aside / "script", work.path, commands.size());

  std::vector<std::string> printed;
  for (std::size_t at = 0; at < shown.size();) {
    const std::size_t end = shown.find(command_end, at);
    if (end == std::string::npos) break;
    printed.push_back(shown.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(printed.size(), commands.size()) << doc.name << ": the shell ended early:\n" << shown;
  printed.resize(commands.size());
  return printed;
}

// Checks every transcript of `doc`, and returns how many it holds.
int check_transcripts(const document& doc) {
  const std::string text = read_file(doc.path);
  EXPECT_FALSE(text.empty()) << doc.path << " cannot be read";
  const std::vector<doc_block> blocks =
      doc.manual_page ? manual_page_blocks(text) : markdown_blocks(text);
  std::vector<doc_block> files;
  int transcripts = 0;
  for (const doc_block& b : blocks) {
    if (!b.file_name.empty()) {
      files.push_back(b);
      continue;
    }
    const bool has_command = std::any_of(b.lines.begin(), b.lines.end(),
                                         [](const std::string& l) { return starts_with(l, "$ "); });
    if (!has_command) continue;
    if (!is_transcript(b)) {
      ADD_FAILURE() << doc.name << ":" << b.line
                    << ": a block that shows commands begins with its first command";
      continue;
    }
    if (!b.bad_escape.empty()) {
      ADD_FAILURE() << doc.name << ":" << b.line
                    << ": an escape this test does not read: " << b.bad_escape;
      continue;
    }
    ++transcripts;
    const std::vector<shown_command> commands = commands_of(b);
    const std::vector<std::string> printed = run_transcript(doc, commands, files);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const shown_command& c = commands[i];
      const std::string where = doc.name + ":" + std::to_string(c.line) + ": ";
      EXPECT_TRUE(printed[i] == c.output)
          << where << "`" << c.command << "` prints other than is shown"
          << " (- shown, + printed):\n"
          << line_diff(c.output, printed[i]);
    }
  }
  return transcripts;
}

std::vector<std::string> markdown_documents() {
  std::vector<std::string> names = {"README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(VANTLEPACK_SOURCE_DIR "/doc")) {
    if (entry.path().extension() == ".md")
      names.push_back("doc/" + entry.path().filename().string());
  }
  std::sort(names.begin() + 1, names.end());
  return names;
}

TEST(DocTranscripts, MarkdownDocumentsShowWhatTheProgramsPrint) {
  for (const std::string& name : markdown_documents()) {
    // The Python package's examples need it built (not in a cross build).
    if (name == "doc/python.md" && std::string(VANTLEPACK_PYTHON_DIR).empty()) continue;
    // The JavaScript module's, it and Node.js.
    if (name == "doc/javascript.md" &&
        (std::string(VANTLEPACK_JS_DIR).empty() || !std::filesystem::exists("/usr/bin/node"))) {
      continue;
    }
    const int transcripts =
        check_transcripts({name, std::string(VANTLEPACK_SOURCE_DIR "/") + name, false});
    if (name == "README.md") {
      EXPECT_GT(transcripts, 0) << "no transcript found in the README";
    }
  }
}

TEST(DocTranscripts, ManualPagesShowWhatTheProgramsPrint) {
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VANTLEPACK_SOURCE_DIR "/doc")) {
    const std::string file = entry.path().filename().string();
    if (file.size() < 6 || file.compare(file.size() - 5, 5, ".1.in") != 0) continue;
    ++pages;
    // The page as the build configures it, with the project's version in it.
    const std::string configured = file.substr(0, file.size() - 3);
    const int transcripts = check_transcripts(
        {"doc/" + file, std::string(VANTLEPACK_BINARY_DIR "/doc/") + configured, true});
    EXPECT_GT(transcripts, 0) << "no transcript found in doc/" << file;
  }
  EXPECT_GT(pages, 0) << "no manual page found";
}

// A heading's anchor as the Markdown renderers make it: lower case, blanks
// as hyphens, other punctuation left out.
std::string anchor_of(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    if (c >= 'A' && c <= 'Z') {
      anchor += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      anchor += c;
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// The anchors of the headings of a Markdown text, outside fenced blocks.
std::set<std::string> anchors_of(const std::string& text) {
  std::set<std::string> anchors;
  bool fenced = false;
  for (const std::string& l : split_lines(text)) {
    if (fence_of(l).ticks != 0) fenced = !fenced;
    if (fenced || !starts_with(l, "#")) continue;
    const std::size_t title = l.find_first_not_of('#');
    if (title != std::string::npos && l[title] == ' ')
      anchors.insert(anchor_of(l.substr(title + 1)));
  }
  return anchors;
}

TEST(DocLinks, LeadToFilesAndHeadingsThatExist) {
  namespace fs = std::filesystem;
  for (const std::string& name : markdown_documents()) {
    const fs::path path = fs::path(VANTLEPACK_SOURCE_DIR) / name;
    const std::string text = read_file(path.string());
    bool fenced = false;
    int line_number = 0;
    for (const std::string& l : split_lines(text)) {
      ++line_number;
      if (fence_of(l).ticks != 0) fenced = !fenced;
      if (fenced) continue;
      for (std::size_t at = l.find("]("); at != std::string::npos; at = l.find("](", at + 2)) {
        const std::size_t end = l.find(')', at);
        if (end == std::string::npos) continue;
        const std::string target = l.substr(at + 2, end - at - 2);
        if (starts_with(target, "http://") || starts_with(target, "https://")) continue;
        const std::string where = name + ":" + std::to_string(line_number) + ": " + target;
        const std::size_t hash = target.find('#');
        const std::string file = target.substr(0, hash);
        const fs::path linked = file.empty() ? path : path.parent_path() / file;
        if (!fs::exists(linked)) {
          ADD_FAILURE() << where << ": no such file";
          continue;
        }
        if (hash != std::string::npos) {
          EXPECT_EQ(anchors_of(read_file(linked.string())).count(target.substr(hash + 1)), 1U)
              << where << ": no such heading";
        }
      }
    }
  }
}

}  // namespace
}  // namespace vantlepack
