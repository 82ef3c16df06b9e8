// Findings as text, JSON and SARIF, --ignore, --list-checks and --fix,
// through the built program.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "encoding/finding.h"
#include "tests/memory_stream.h"
#include "tests/program_runner.h"

namespace vantlepack {
namespace {

using testing::read_file;
using testing::run_options;
using testing::run_program;
using testing::run_result;
using testing::scratch_dir;
using testing::write_file;
using namespace std::string_literals;

// The folder of the run is the scratch folder, so a test names its files without a path, and
// messages show just the names it gave.
run_result show(const scratch_dir& dir, const std::vector<std::string>& args,
                const run_options& options = {}) {
  return run_program(VANTLESHOW_PROGRAM, args, dir.path, options);
}

// For runs whose file argument is "-": the text reaches the program on its standard input, and the
// other options keep their defaults.
run_options with_input(const std::string& input) {
  run_options o;
  o.input = input;
  return o;
}

// The count is cast to an unsigned type, so n must not be negative.
std::string repeat(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// `text` with each line's "FROM:" made "TO:".
std::string with_label(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  // Each round takes one line with its line end, so the pieces join up to the whole text again; an
  // empty text gives an empty one.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // One past the line end, or the end of the text for a last line that has none.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    // Searching backwards from position 0 can match at the start only, so this is a test for a
    // prefix. With from "-" and to "in.txt", "-:2:40: warning" becomes "in.txt:2:40: warning": the
    // colon is kept because only the label is cut off.
    out += line.rfind(from + ":", 0) == 0 ? to + line.substr(from.size()) : line;
    at = end;
  }
  return out;
}

// A JSON value, its object's keys in their order, as far as the tests read it.
struct json {
  // Null is the default, so a value that was never filled in reads as null.
  enum class kind { null, boolean, number, string, array, object } type = kind::null;
  std::string text;  // a string's value, or a number's digits
  // Runs parallel to items in an object, keys[i] naming items[i]; empty in every other kind.
  std::vector<std::string> keys;
  std::vector<json> items;  // an array's, or an object's in the order of its keys

  // A missing key gives one shared null value and not an error, so lookups can be chained through
  // objects that are not there. Of duplicate keys the first is found. The reference points into
  // this value and must not outlive it.
  const json& operator[](const std::string& key) const {
    static const json none;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return items[i];
    }
    return none;
  }
  // Null has no digits and so reads as 0, as does a missing key. Where that difference matters,
  // compare `text` or `type` instead.
  long number() const { return std::strtol(text.c_str(), nullptr, 10); }
};

// A strict reader of one JSON value: false for anything that is not JSON.
struct json_reader {
  // Held by reference: the text must outlive the reader.
  const std::string& s;
  // The place reached, shared by all the methods. It never passes the end of the text, which
  // compare() in literal() relies on, as it throws for a start beyond it.
  std::size_t at = 0;

  void space() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) {
      ++at;
    }
  }
  // Moves on only when the whole word matches, so that value() can try one word after another from
  // the same place. Near the end of the text compare() sees a shorter piece, which does not match.
  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    if (s.compare(at, n, word) != 0) return false;
    at += n;
    return true;
  }
  // Appends to `out` without clearing it, so callers pass an empty string. On success `at` is just
  // past the closing quote.
  bool string(std::string& out) {
    if (at >= s.size() || s[at] != '"') return false;
    for (++at; at < s.size(); ++at) {
      const auto c = static_cast<unsigned char>(s[at]);
      if (c == '"') {
        ++at;
        return true;
      }
      // JSON allows control characters in a string only as escapes, so a raw one here means that
      // the program failed to escape it.
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (++at >= s.size()) return false;
      const char e = s[at];
      if (e == 'u') {
        // `at` is on the 'u', and its four digits are at + 1 to at + 4, the last of which must
        // still be inside the text.
        if (at + 4 >= s.size()) return false;
        const long code = std::strtol(s.substr(at + 1, 4).c_str(), nullptr, 16);
        if (code >= 0x80) return false;  // the program writes no other escape
        out += static_cast<char>(code);
        // Leaves `at` on the last digit; the loop's own step then passes it.
        at += 4;
      } else if (std::strchr("\"\\/", e) != nullptr) {
        out += e;
      } else if (std::strchr("bfnrt", e) != nullptr) {
        // The outer test leaves five letters, so what is none of n, t, r and b is f.
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : '\f';
      } else {
        return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }
  // Reads one value by recursive descent, calling itself for each item of an array or object. It
  // adds to `v`, which must therefore be new. After a failure `v` and `at` are left part way and
  // are not to be used.
  bool value(json& v) {
    space();
    if (at >= s.size()) return false;
    const char c = s[at];
    if (c == '{' || c == '[') {
      v.type = c == '{' ? json::kind::object : json::kind::array;
      ++at;
      space();
      // An empty array or object is taken here, since the loop below demands an item before it
      // accepts a closing bracket.
      if (at < s.size() && s[at] == (c == '{' ? '}' : ']')) {
        ++at;
        return true;
      }
      for (;;) {
        space();
        if (c == '{') {
          std::string key;
          if (!string(key)) return false;
          space();
          // The step past the character happens in the test itself, whether or not it is the
          // colon.
          if (at >= s.size() || s[at++] != ':') return false;
          v.keys.push_back(key);
        }
        // A new item each round, because value() appends to what it is given.
        json item;
        if (!value(item)) return false;
        v.items.push_back(item);
        space();
        if (at >= s.size()) return false;
        // After a comma the loop reads another item, so a trailing comma fails: in "[1,]" value()
        // is called on ']', which starts no value.
        if (s[at] == ',') {
          ++at;
          continue;
        }
        // Anything but a comma must be the bracket that matches the opening one; "[1}" is refused.
        return s[at++] == (c == '{' ? '}' : ']');
      }
    }
    if (c == '"') {
      v.type = json::kind::string;
      return string(v.text);
    }
    // Just the kind is kept, not which of the two words it was.
    if (literal("true") || literal("false")) {
      v.type = json::kind::boolean;
      return true;
    }
    // The type is null already.
    if (literal("null")) return true;
    const std::size_t start = at;
    // Whole numbers only. In "1.5" the reading stops at the dot, and the caller then fails because
    // a dot is neither a comma, a closing bracket nor the end.
    if (s[at] == '-') ++at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) != 0) ++at;
    // Nothing was taken, so the character starts no JSON value.
    if (at == start) return false;
    v.type = json::kind::number;
    v.text = s.substr(start, at - start);
    return true;
  }
};

// The text must be one value and nothing more: white space may follow it, but a second value makes
// it false.
bool parse_json(const std::string& text, json& v) {
  json_reader r{text};
  if (!r.value(v)) return false;
  r.space();
  return r.at == text.size();
}

// Every line of JSON Lines, each of which must parse.
std::vector<json> json_lines(const std::string& out) {
  std::vector<json> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "a JSON line without its line end";
    // EXPECT_NE records the failure and carries on, so the loop has to be left here: npos + 1 is
    // 0, which would start again from the first line for ever.
    if (end == std::string::npos) break;
    json v;
    EXPECT_TRUE(parse_json(out.substr(at, end - at), v)) << out.substr(at, end - at);
    // Pushed even when it did not parse, so that indexes still match the lines of the output.
    lines.push_back(v);
    at = end + 1;
  }
  return lines;
}

// Keeps a SARIF log for CI's validator, when it asks for them.
void keep_sarif(const std::string& name, const std::string& log) {
  // Unset and empty both mean that no logs are kept, the usual case of a run by hand.
  const char* folder = std::getenv("VANTLEPACK_SARIF_LOGS");
  if (folder == nullptr || *folder == '\0') return;
  // The temporary stream closes the file at the end of the statement. A log of the same name is
  // overwritten, so callers give each log a name of its own. A folder that does not exist is
  // passed over in silence.
  std::ofstream(std::string(folder) + "/" + name + ".sarif", std::ios::binary) << log;
}

// A finding as "FILE LINE:BYTE_COLUMN ID", from each format.
struct findings_of_run {
  // In the order told. Text and JSON hold "s.txt 2:40 row-too-long"; SARIF, which has no byte
  // column here, holds "s.txt 2 row-too-long".
  std::vector<std::string> text, json_lines, sarif;
  // Parallel to json_lines and sarif. A finding without a column has 0.
  std::vector<long> json_columns, sarif_columns;  // in code points
  int text_status = -1, json_status = -1, sarif_status = -1;
};

// In the order the program must write them. The *_hex keys are left out, since they appear only
// beside names that are not UTF-8.
const char* const finding_keys[] = {"file",      "line", "column",   "byte_column", "page",
                                    "page_name", "id",   "severity", "message",     "fix"};

// Runs the program once for each format on the same file and brings the findings into one form to
// compare. It returns a value, so it can use EXPECT but not ASSERT, which needs a void function;
// the at() calls throw, and so fail the test, where a log lacks a part.
findings_of_run run_formats(const scratch_dir& dir, const std::string& file,
                            const std::string& log_name) {
  findings_of_run f;
  const run_result text = show(dir, {"--check", file});
  f.text_status = text.exit_status;
  EXPECT_EQ(text.out, "");
  // The file name is matched as short as it can be, so it ends at the first colon followed by a
  // number and a colon. The column is optional, the semicolon parts the message from the fix, and
  // the ID stands in brackets at the end.
  const std::regex line_form("(.*?):([0-9]+):(?:([0-9]+):)? warning: .*; .* \\[([a-z0-9-]+)\\]");
  for (std::size_t at = 0; at < text.err.size();) {
    const std::size_t end = text.err.find('\n', at);
    const std::string line = text.err.substr(at, end - at);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, line_form)) << line;
    // A line without a column, as in "s.txt:1: warning:", is given column 0, which is what the
    // JSON says in byte_column for it.
    f.text.push_back(m[1].str() + " " + m[2].str() + ":" + (m[3].matched ? m[3].str() : "0") + " " +
                     m[4].str());
    at = end + 1;
  }
  const run_result as_json = show(dir, {"--check", "--format=json", file});
  f.json_status = as_json.exit_status;
  EXPECT_EQ(as_json.err, "");
  for (const json& o : json_lines(as_json.out)) {
    std::vector<std::string> keys;
    for (const std::string& k : o.keys) {
      if (!k.ends_with("_hex")) keys.push_back(k);
    }
    EXPECT_EQ(keys, std::vector<std::string>(std::begin(finding_keys), std::end(finding_keys)));
    f.json_lines.push_back(o["file"].text + " " + o["line"].text + ":" + o["byte_column"].text +
                           " " + o["id"].text);
    f.json_columns.push_back(o["column"].number());
  }
  const run_result sarif = show(dir, {"--check", "--format=sarif", file});
  f.sarif_status = sarif.exit_status;
  EXPECT_EQ(sarif.err, "");
  // Kept before it is parsed, so that a log that fails below is there to look at.
  keep_sarif(log_name, sarif.out);
  json log;
  EXPECT_TRUE(parse_json(sarif.out, log)) << sarif.out;
  EXPECT_EQ(log["version"].text, "2.1.0");
  const json& run = log["runs"].items.at(0);
  // SARIF columns are then counted as the JSON "column" is, and the two lists can be compared
  // directly.
  EXPECT_EQ(run["columnKind"].text, "unicodeCodePoints");
  EXPECT_EQ(run["tool"]["driver"]["name"].text, "vantleshow");
  for (const json& r : run["results"].items) {
    const json& place = r["locations"].items.at(0)["physicalLocation"];
    const json& region = place["region"];
    EXPECT_EQ(r["level"].text, "warning");
    // ruleIndex must point at the rule that ruleId names. An index past the end of the rules
    // throws.
    EXPECT_EQ(run["tool"]["driver"]["rules"].items.at(r["ruleIndex"].number())["id"].text,
              r["ruleId"].text);
    f.sarif.push_back(place["artifactLocation"]["uri"].text + " " + region["startLine"].text + " " +
                      r["ruleId"].text);
    // SARIF counts columns from 1, so a finding without one has no startColumn; it becomes 0 here,
    // to match the JSON.
    f.sarif_columns.push_back(
        region["startColumn"].type == json::kind::null ? 0 : region["startColumn"].number());
  }
  return f;
}

// Drops the byte column of "FILE LINE:COLUMN ID", which SARIF has not.
std::vector<std::string> without_columns(const std::vector<std::string>& findings) {
  std::vector<std::string> out;
  for (const std::string& f : findings) {
    // Looked for after the first blank, so that a colon in the file name is not taken for the one
    // before the column. The file name itself must hold no blank.
    const std::size_t colon = f.find(':', f.find(' '));
    out.push_back(f.substr(0, colon) + f.substr(f.find(' ', colon)));
  }
  return out;
}

// The bytes of "4EE9", two digits a byte.
std::string from_plain_hex(const std::string& hex) {
  std::string bytes;
  // Two digits a round; a single digit left at the end is ignored. stoi throws on a pair that does
  // not start with a digit of hexadecimal.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// Each finding of the check of a buffer, as "LINE:BYTE_COLUMN:COLUMN ID PAGE NAME".
void keep_finding(void* context, const finding& f) {
  // `context` is the vector whose address expect_buffer_check_alike passes along with this
  // function. The name is copied by its size, so a NUL byte in it is kept and nothing of `f` is
  // held after the call.
  static_cast<std::vector<std::string>*>(context)->push_back(
      std::to_string(f.line) + ":" + std::to_string(f.byte_column) + ":" +
      std::to_string(f.column) + " " + f.id + " " + std::to_string(f.page) + " " +
      std::string(reinterpret_cast<const char*>(f.page_name),
                  static_cast<std::size_t>(f.page_name_size)));
}

// The check of a buffer, which the library calls, tells what the JSON of
// vantleshow tells, pages and names included.
void expect_buffer_check_alike(const scratch_dir& dir, const std::string& file,
                               const std::string& source) {
  std::vector<std::string> in_memory;
  // The context comes back to keep_finding unchanged; its type must be the one that function casts
  // to.
  check_source_buffer(reinterpret_cast<const unsigned char*>(source.data()), source.size(), 0,
                      keep_finding, &in_memory);
  std::vector<std::string> as_json;
  for (const json& o : json_lines(show(dir, {"-c", "--format=json", file}).out)) {
    // A name that is not UTF-8 is given exactly in hex.
    const std::string name = o["page_name_hex"].type == json::kind::string
                                 ? from_plain_hex(o["page_name_hex"].text)
                                 : o["page_name"].text;
    as_json.push_back(o["line"].text + ":" + o["byte_column"].text + ":" + o["column"].text + " " +
                      o["id"].text + " " + o["page"].text + " " + name);
  }
  // On a failure the source is shown in hexadecimal, as it may hold bytes that do not print.
  EXPECT_EQ(as_json, in_memory) << testing::hex(source);
}

// findings and columns are parallel. The findings leave out the file name, which the test puts in
// front.
struct format_case {
  const char* what;
  std::string source;
  std::vector<std::string> findings;  // "LINE:BYTE_COLUMN ID"
  std::vector<long> columns;          // in code points
};

// Each format tells the very findings, IDs included, and fails alike.
TEST(FindingOutput, TellsTheSameFindingsInEveryFormat) {
  // Byte columns and code points part after a character of several bytes. In "characters", é is
  // bytes 6 and 7 of its line, so the opening quote is at byte 9 but is the 8th character; it
  // takes three bytes itself, so the closing quote is at byte 13 and is the 10th. A row holds 39
  // columns, so the 40th x of the long row is the first one lost.
  const format_case cases[] = {
      {"nothing", "P\nrow\n", {}, {}},
      {"a long row", "P\n" + repeat(40, 'x') + "\n", {"2:40 row-too-long"}, {40}},
      {"characters",
       "P\n  Caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D\n",
       {"2:6 high-byte", "2:9 high-byte", "2:13 high-byte", "1:0 display-reads-otherwise"},
       {6, 8, 10, 0}},
      {"the three losses once missed",
       "NEWS\tLocal\n  x\n`\nMENU\r  1 News\r\n`\nW\rZ\n",
       {"1:5 tab-in-name", "4:5 lone-carriage-return", "6:2 name-cut-short",
        "6:2 lone-carriage-return"},
       {5, 5, 2, 2}},
      // A separator's line that ends its page is of that page; one after
      // it, with no page open, of the page whose name comes next, or of
      // none at the end.
      {"carriage returns in separators",
       "P\nx\n`\rQ\n`\rR\nS\n`\rT\n`\rU\n",
       {"3:2 lone-carriage-return", "4:2 lone-carriage-return", "6:2 lone-carriage-return",
        "7:2 lone-carriage-return"},
       {2, 2, 2, 2}},
  };
  scratch_dir dir;
  int n = 0;
  for (const format_case& c : cases) {
    write_file(dir / "s.txt", c.source);
    // The number gives each case's log a name of its own.
    const findings_of_run f = run_formats(dir, "s.txt", "case" + std::to_string(n++));
    std::vector<std::string> expected;
    for (const std::string& e : c.findings) expected.push_back("s.txt " + e);
    EXPECT_EQ(f.text, expected) << c.what;
    EXPECT_EQ(f.json_lines, expected) << c.what;
    EXPECT_EQ(f.sarif, without_columns(expected)) << c.what;
    EXPECT_EQ(f.json_columns, c.columns) << c.what;
    EXPECT_EQ(f.sarif_columns, c.columns) << c.what;
    // One finding is enough to make --check fail with 1, in each of the formats.
    const int status = c.findings.empty() ? 0 : 1;
    EXPECT_EQ(f.text_status, status) << c.what;
    EXPECT_EQ(f.json_status, status) << c.what;
    EXPECT_EQ(f.sarif_status, status) << c.what;
    expect_buffer_check_alike(dir, "s.txt", c.source);
  }
}

// What follows a text finding's file name, or a JSON finding's file keys,
// on each line of `out`.
std::string after_file_names(const std::string& out, const std::string& from) {
  std::string rests;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    const std::size_t rest = line.find(from);
    EXPECT_NE(rest, std::string::npos) << line;
    // The rest begins with `from` itself. A line without it is kept whole, so that the comparison
    // of the results shows it too.
    rests += (rest == std::string::npos ? line : line.substr(rest)) + "\n";
    at = end + 1;
  }
  return rests;
}

// The lines of findings are put together from parts held for a file's
// name, its lines and a page, in steps of fixed sizes, where they fit: the
// lines of a name too long for them are those of a short one, in the text
// and the JSON alike, whatever the numbers' digits, and the kind's texts.
TEST(FindingOutput, TellsTheSameLinesWhateverTheFileNamesLength) {
  // A name cut short, whose line end is longer than the others; too many
  // rows, told at columns of three digits; then pages of long lines about
  // lines of one to five digits.
  std::string source = "NX\rY\n  x\n`\nQ\n";
  for (int row = 0; row < 30; ++row) source += repeat(row < 24 ? 0 : 120 + row, ' ') + "x\n";
  // The four lines on either side of `at`, and `at` itself, where a line number gains a digit: 96
  // to 104 for 100.
  const auto near = [](int line, int at) { return line > at - 5 && line < at + 5; };
  // `line` is the number in the source of the line about to be added, so each branch must move it
  // on by just the lines it adds.
  for (int line = 35; line < 10010;) {
    // A new page every 20 lines, its separator and its name taking two of them. The 18 rows
    // between stay under the 24 that a page holds, so the rows here add no findings of too many
    // rows.
    if (line % 20 == 0) {
      source += "`\nR" + std::to_string(line) + "\n";
      line += 2;
      continue;
    }
    const bool long_line = line < 60 || near(line, 100) || near(line, 1000) || near(line, 10000);
    source += long_line ? repeat(line % 2 == 0 ? 300 : 40 + line % 3, 'x') + "\n" : "x\n";
    ++line;
  }
  scratch_dir dir;
  // The last, of 150 bytes, is 1190 in JSON, escapes and hex and all.
  const std::string names[] = {"s.txt", repeat(100, 'n') + ".txt",
                               repeat(136, '\x01') + repeat(10, '\xFF') + ".txt"};
  std::vector<std::string> texts, jsons;
  for (const std::string& name : names) {
    write_file(dir / name, source);
    const run_result text = show(dir, {"--check", name});
    EXPECT_EQ(text.exit_status, 1);
    // Only what follows the name can be compared, as the names differ; the JSON is cut at the
    // "line" key, which comes after both file and file_hex.
    texts.push_back(after_file_names(text.err, ".txt:"));
    const run_result as_json = show(dir, {"--check", "--format=json", name});
    jsons.push_back(after_file_names(as_json.out, ",\"line\":"));
  }
  // The comparison below would also hold if these findings were missing from every output, so
  // their presence is shown first.
  EXPECT_NE(texts[0].find("[name-cut-short]"), std::string::npos);
  EXPECT_NE(texts[0].find(":29:145: warning: row after the 24th"), std::string::npos);
  EXPECT_NE(texts[0].find(":10002:42: warning: line is longer"), std::string::npos);
  for (std::size_t i = 1; i < std::size(names); ++i) {
    EXPECT_EQ(texts[i], texts[0]) << i;
    EXPECT_EQ(jsons[i], jsons[0]) << i;
  }
}

// The exact line of a finding, and names that are not UTF-8 given both
// ways; --list's pages, of records and of sources, and damage as findings.
TEST(FindingOutput, WritesJSONLinesInTheDocumentedForm) {
  scratch_dir dir;
  write_file(dir / "a.txt", "MENU\n  Caf\xC3\xA9\n");
  EXPECT_EQ(show(dir, {"--check", "--format=json", "a.txt"}).out,
            "{\"file\":\"a.txt\",\"line\":2,\"column\":6,\"byte_column\":6,\"page\":1,"
            "\"page_name\":\"MENU\",\"id\":\"high-byte\",\"severity\":\"warning\",\"message\":"
            "\"U+00E9 '\xC3\xA9' is bytes with bit 7 set, which a display reads as run bytes, "
            "the end byte or the end of the name\",\"fix\":\"use 'e'\"}\n"
            "{\"file\":\"a.txt\",\"line\":1,\"column\":0,\"byte_column\":0,\"page\":1,"
            "\"page_name\":\"MENU\",\"id\":\"display-reads-otherwise\",\"severity\":\"warning\","
            "\"message\":\"a display reads page 1 otherwise: cell 1:6 holds byte 0xC3, which a "
            "display reads as 67 blanks\",\"fix\":\"use ASCII\"}\n");
  // A byte that is not UTF-8 and a quote, which JSON must escape. In hexadecimal the name is 62 FF
  // 22 2E 74 78 74.
  const std::string odd = "b\xFF\".txt";
  write_file(dir / odd, "N\xE9\tx\n");
  const std::vector<json> lines = json_lines(show(dir, {"-c", "--format=json", odd}).out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]["file"].text, "b\xEF\xBF\xBD\".txt");
  EXPECT_EQ(lines[0]["file_hex"].text, "62FF222E747874");
  EXPECT_EQ(lines[0]["page_name"].text, "N\xEF\xBF\xBD\tx");
  EXPECT_EQ(lines[0]["page_name_hex"].text, "4EE90978");
  // The exact name comes right after the readable one.
  EXPECT_EQ(lines[0].keys[1], "file_hex");

  // Page B's row of 45 bytes is both too wide and too long a line, so the page has two warnings.
  write_file(dir / "p.txt", "A\nx\n`\nB\n" + repeat(45, 'y') + "\n");
  ASSERT_EQ(run_program(VANTLEPACK_PROGRAM, {"p.txt"}, dir.path).exit_status, 0);
  // Each offset is the sum of the bytes before it: page B starts at 5 because page A takes 5.
  EXPECT_EQ(show(dir, {"--list", "--format=json", "p.bin"}).out,
            "{\"file\":\"p.bin\",\"page\":1,\"name\":\"A\",\"offset\":0,\"bytes\":5}\n"
            "{\"file\":\"p.bin\",\"page\":2,\"name\":\"B\",\"offset\":5,\"bytes\":47}\n");
  const std::vector<json> listed = json_lines(show(dir, {"--list", "--format=json", "p.txt"}).out);
  // Page A, the two findings of page B, then page B itself: a page's findings come before its own
  // line, which counts them.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].keys, (std::vector<std::string>{"file", "page", "name", "line", "warnings"}));
  EXPECT_EQ(listed[1]["id"].text, "row-too-long") << "a finding beside its page";
  EXPECT_EQ(listed[3]["warnings"].number(), 2);

  // The s suffix keeps the NUL byte; as a plain C string the content would end after its first
  // byte.
  write_file(dir / "cut.bin", "\x03\x00\x41"s);
  const run_result damaged = show(dir, {"--check", "--format=json", "cut.bin"});
  EXPECT_EQ(damaged.exit_status, 1);
  EXPECT_EQ(damaged.err, "");
  const std::vector<json> damage = json_lines(damaged.out);
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_EQ(damage[0]["id"].text, "damaged-record");
  EXPECT_EQ(damage[0]["line"].number(), 0);
  // A finding outside any page, after a file of pages and before one, has
  // every key, with page 0 and no name, and takes no other file's page.
  write_file(dir / "tab.txt", "A\nx\t\n");
  write_file(dir / "cr.txt", "`\r x\n");
  for (const auto& files :
       std::vector<std::vector<std::string>>{{"tab.txt", "cr.txt"}, {"cr.txt", "tab.txt"}}) {
    const std::vector<json> found =
        json_lines(show(dir, {"--check", "--format=json", files[0], files[1]}).out);
    ASSERT_EQ(found.size(), 2u) << files[0];
    // Findings follow the order of the files on the command line, so the one of cr.txt is first or
    // second with its file.
    const json& outside = found[files[0] == "cr.txt" ? 0 : 1];
    EXPECT_EQ(outside["id"].text, "lone-carriage-return");
    EXPECT_EQ(outside.keys,
              (std::vector<std::string>{"file", "line", "column", "byte_column", "page",
                                        "page_name", "id", "severity", "message", "fix"}));
    EXPECT_EQ(outside["page"].number(), 0) << files[0];
    EXPECT_EQ(outside["page_name"].text, "") << files[0];
  }
  // A file's URI: relative as given, escaped; absolute as a file URI.
  write_file(dir / "a b:c.txt", "P\n\t\n");
  // The colon has to be escaped: in the first part of a relative reference it would end a scheme,
  // and "a b" would be read as one.
  for (const auto& [name, uri] : std::vector<std::pair<std::string, std::string>>{
           {"a b:c.txt", "a%20b%3Ac.txt"},
           {"./a b:c.txt", "./a%20b%3Ac.txt"},
           {dir.path + "/a b:c.txt", "file://" + dir.path + "/a%20b%3Ac.txt"}}) {
    json uris;
    const run_result r = show(dir, {"--check", "--format=sarif", name});
    // The three URIs differ in length, so each log gets a name of its own.
    keep_sarif("uri" + std::to_string(uri.size()), r.out);
    ASSERT_TRUE(parse_json(r.out, uris)) << r.out;
    EXPECT_EQ(uris["runs"]
                  .items.at(0)["results"]
                  .items.at(0)["locations"]
                  .items.at(0)["physicalLocation"]["artifactLocation"]["uri"]
                  .text,
              uri);
  }
  // Two files in one run still make one log, with one head and one tail.
  const run_result sarif = show(dir, {"--check", "--format=sarif", "cut.bin", "/dev/null"});
  keep_sarif("damaged", sarif.out);
  json log;
  ASSERT_TRUE(parse_json(sarif.out, log));
  const json& result = log["runs"].items.at(0)["results"].items.at(0);
  // A record has no line, so its place is a byte offset. It is compared as text because number()
  // would give 0 for a missing key as well.
  EXPECT_EQ(result["locations"].items.at(0)["physicalLocation"]["region"]["byteOffset"].text, "0");
}

// A source of the traps a page author meets.
std::string random_source(std::mt19937& random) {
  // The blank and the line feed stand twice, so they come up twice as often. This is an array and
  // not a string, so sizeof counts just the 19 bytes listed, the NUL among them and no terminator.
  const char bytes[] = {'a',    'b',    ' ',    ' ',    '\n',   '\n',   '`',    '\t',   '\r',  '\0',
                        '\xC3', '\xA9', '\xE2', '\x80', '\x9C', '\xFF', '\xEF', '\xBB', '\xBF'};
  std::string s;
  const int n = static_cast<int>(random() % 300);
  for (int i = 0; i < n; ++i) {
    s +=
        random() % 3 == 0 ? bytes[random() % sizeof bytes] : static_cast<char>('c' + random() % 20);
    if (random() % 30 == 0) s += "\n";
  }
  return s;
}

// On random sources, the three formats tell the same findings in the same
// order, and so does the check of a buffer that the library calls; --fix
// then --check leaves only kinds that --fix does not mend.
TEST(FindingOutput, AgreesOnRandomSourcesAndFixMendsWhatItCan) {
  const std::set<std::string> mended = {"tab-in-row", "tab-in-name", "byte-order-mark",
                                        "lone-carriage-return"};
  // A fixed seed: the standard defines the numbers of mt19937, and they are used through % alone,
  // so a failing round comes back in the next run.
  std::mt19937 random(23);
  scratch_dir dir;
  for (int round = 0; round < 60; ++round) {
    std::string source = random_source(random);
    // Every third round has these three bytes right after the "S " put in front below.
    if (round % 3 == 0) source = "\xEF\xBB\xBF" + source;
    // Never a record file by its first two bytes.
    source = "S " + source;
    write_file(dir / "r.txt", source);
    const findings_of_run f = run_formats(dir, "r.txt", "random" + std::to_string(round));
    // Compared as lists, so the order must agree and not just the set of findings.
    EXPECT_EQ(f.json_lines, f.text) << testing::hex(source);
    EXPECT_EQ(f.sarif, without_columns(f.text)) << testing::hex(source);
    EXPECT_EQ(f.sarif_columns, f.json_columns) << testing::hex(source);
    expect_buffer_check_alike(dir, "r.txt", source);

    const run_result fixed = show(dir, {"--fix", "r.txt"});
    write_file(dir / "f.txt", fixed.out);
    const run_result again = show(dir, {"--check", "--format=json", "f.txt"});
    for (const json& o : json_lines(again.out)) {
      EXPECT_EQ(mended.count(o["id"].text), 0u) << o["id"].text << " " << testing::hex(source);
    }
    // --fix fails for what is left after mending, not for what it mended, so its status is that of
    // a check of its own output.
    EXPECT_EQ(fixed.exit_status, again.exit_status) << testing::hex(source);
  }
}

TEST(FindingOutput, FixesWhatCannotChangeTheMeaning) {
  // A tab in a row becomes blanks up to the next multiple of 8 columns: "ab" gets six, "12345678"
  // a full eight. In a page's name it becomes one blank. A replaced character counts by what it
  // became: é is two bytes but 'e' is one column, so seven blanks follow it. Byte order marks go
  // from the start of the file only.
  const struct {
    const char* what;
    std::string source;
    std::string fixed;
  } cases[] = {
      {"nothing to fix", "P x\n  row \0 \xFF\n`\n"s, "P x\n  row \0 \xFF\n`\n"s},
      {"line ends", "P\r\n  a\r  b\rc", "P\n  a\n  b\nc"},
      {"byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBFP\n\xEF\xBB\xBF\n", "P\n\xEF\xBB\xBF\n"},
      {"tabs", "P\tcomment\n\tx\nab\tc\n12345678\t9\n`\tz\n",
       "P comment\n        x\nab      c\n"
       "12345678        9\n`       z\n"},
      {"typography",
       "P\n\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x9E \xE2\x80\x98\xE2\x80\x99\xE2\x80\x9A "
       "\xE2\x80\x93\xE2\x80\x94 \xE2\x80\xA6\xC2\xA0\xE2\x80\x89|\n"
       "\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xA1\xC3\xA0\xC3\xA2\xC3\xA4\xC3\xAD\xC3\xAC\xC3\xAE"
       "\xC3\xAF\xC3\xB3\xC3\xB2\xC3\xB4\xC3\xB6\xC3\xBA\xC3\xB9\xC3\xBB\xC3\xBC\xC3\xA7\xC3\xB1"
       "\xC3\x89\xC3\x87\xC3\x91\n",
       "P\n\"\"\" ''' -- ...  |\neeeeaaaaiiiioooouuuucnECN\n"},
      {"a tab after a replaced character", "P\n\xC3\xA9\tx\n", "P\ne       x\n"},
      {"what it cannot mend", "P\n\xE2\x82\xAC \xC3\x9F\n", "P\n\xE2\x82\xAC \xC3\x9F\n"},
  };
  scratch_dir dir;
  for (const auto& c : cases) {
    write_file(dir / "in.txt", c.source);
    const run_result r = show(dir, {"--fix", "in.txt"});
    EXPECT_EQ(r.out, c.fixed) << c.what;
    // -t has the input taken as a source. Standard input is named "-" in the messages, so the
    // label is changed before the comparison: --fix must tell what a check of the mended text
    // tells, under the name of the original file.
    const run_result check = show(dir, {"--check", "-t", "-"}, with_input(c.fixed));
    EXPECT_EQ(r.exit_status, check.exit_status) << c.what;
    EXPECT_EQ(r.err, with_label(check.err, "-", "in.txt")) << c.what;
  }
}

TEST(FindingOutput, FixesInPlaceOnlyARegularFile) {
  scratch_dir dir;
  write_file(dir / "s.txt", "P\tc\r\n\tx\r\n");
  // A mode that a newly made file would not usually get, so that keeping it can be told from
  // chance.
  ASSERT_EQ(chmod((dir / "s.txt").c_str(), 0640), 0);
  ASSERT_EQ(symlink("s.txt", (dir / "link.txt").c_str()), 0);
  const run_result r = show(dir, {"--fix", "--in-place", "link.txt"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(read_file(dir / "s.txt"), "P c\n        x\n");
  struct stat st;
  // lstat does not follow links, so this looks at each name itself and not at what it points to.
  ASSERT_EQ(lstat((dir / "s.txt").c_str(), &st), 0);
  // The mask leaves the permission bits and drops those for the file type.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(lstat((dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the file the link names is rewritten";
  // What is left is told, and fails the run.
  write_file(dir / "t.txt", "P\n\t" + repeat(40, 'x') + "\n");
  const run_result left = show(dir, {"--fix", "--in-place", "t.txt"});
  EXPECT_EQ(left.exit_status, 1);
  EXPECT_EQ(left.err,
            "t.txt:2:40: warning: text past the 39th column of a row is dropped; shorten the row "
            "[row-too-long]\n"
            "t.txt:2:42: warning: line is longer than 41 bytes, and from here it is read as a line "
            "of its own; split the line [long-line]\n");
  EXPECT_EQ(read_file(dir / "t.txt"), "P\n        " + repeat(40, 'x') + "\n");

  // Nothing writes to this pipe, so a plain open for reading would wait without end; the run has
  // to refuse it by its type.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const run_result fifo = show(dir, {"--fix", "--in-place", "fifo"});
  EXPECT_EQ(fifo.exit_status, 2);
  EXPECT_EQ(fifo.err, "vantleshow: fifo: --in-place rewrites a regular file only\n");
  const run_result input = show(dir, {"--fix", "--in-place", "-"}, with_input("P\n"));
  EXPECT_EQ(input.exit_status, 2);
  EXPECT_EQ(input.err, "vantleshow: --in-place cannot rewrite standard input\n");
  // Nothing is left beside the files.
  std::size_t files = 0;
  // The iterator also gives names that begin with a dot, but not "." and "..", so a hidden file
  // left behind would be seen.
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    EXPECT_EQ(e.path().filename().string()[0] != '.', true) << e.path();
    ++files;
  }
  // s.txt, link.txt, t.txt and fifo.
  EXPECT_EQ(files, 4u);
}

TEST(FindingOutput, FixLeavesAPageRecordFileAlone) {
  scratch_dir dir;
  // Its length byte is a carriage return, which mending would make a line feed.
  const std::string record = "\x0D\x00NEW\xD3\xA9HELLO\xFF"s;
  struct file_case {
    const char* file;
    std::vector<std::string> options;
  };
  // A file counts as a record file by its name, or by -r whatever its name; -r after -t still
  // makes it one.
  for (const file_case& c : std::vector<file_case>{
           {"r.bin", {}}, {"r.dat", {}}, {"r.txt", {"-r"}}, {"r.bin", {"-t", "-r"}}}) {
    // Written anew each round, so that no case depends on what the one before left.
    write_file(dir / c.file, record);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--fix", "--in-place", c.file});
    const run_result r = show(dir, args);
    EXPECT_EQ(r.exit_status, 2) << c.file;
    EXPECT_EQ(r.err, "vantleshow: "s + c.file +
                         ": a page record file is no source to mend; -t takes it as one\n");
    EXPECT_EQ(read_file(dir / c.file), record) << c.file;
  }
  // Standard input has no file name to go by and no option is given, yet the record is refused,
  // and nothing is written.
  const run_result input = show(dir, {"--fix", "-"}, with_input(record));
  EXPECT_EQ(input.exit_status, 2);
  EXPECT_EQ(input.out, "");
  // As a source, on the user's word, it is mended as any other.
  const run_result text = show(dir, {"-t", "--fix", "r.bin"});
  // The carriage return has become a line feed, and the NUL after it is kept. The s suffix makes
  // the expected text two bytes long.
  EXPECT_EQ(text.out.substr(0, 2), "\n\x00"s);
}

TEST(FindingOutput, FixesInPlaceAFileOfALongNameAndTellsAFolderThatRefusesIt) {
  scratch_dir dir;
  // A new file named after it would pass the 255 bytes that a folder takes.
  const std::string long_name = repeat(250, 'n');
  write_file(dir / long_name, "P\tc\n");
  const run_result r = show(dir, {"--fix", "--in-place", long_name});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir / long_name), "P c\n");

  constexpr int nobody = 65534;  // a read-only folder binds root only as another user
  // The other user must be able to pass through the scratch folder to reach the folder inside it.
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  write_file(dir / "d/s.txt", "P\tc\n");
  run_options options;
  std::string program = VANTLESHOW_PROGRAM;
  // Root is not held back by the mode of a folder, so the program is run as another user. That
  // user owns the file, so that it is the folder alone that refuses.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "d/s.txt").c_str(), nobody, nobody), 0);
    options.user = nobody;
    // The build tree may lie in a folder that only root may enter.
    program = dir / "vantleshow";
    std::filesystem::copy_file(testing::program_for_path(VANTLESHOW_PROGRAM), program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  }
  ASSERT_EQ(chmod((dir / "d").c_str(), 0555), 0);
  const run_result refused =
      run_program(program, {"--fix", "--in-place", "s.txt"}, dir / "d", options);
  // Put back before the results are looked at, because the files in a folder without write
  // permission cannot be removed by an ordinary user at the end.
  ASSERT_EQ(chmod((dir / "d").c_str(), 0755), 0);
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_EQ(refused.err,
            "vantleshow: s.txt: no new file can be made in its folder: Permission denied; it is "
            "left as it is\n");
  EXPECT_EQ(read_file(dir / "d/s.txt"), "P\tc\n");
}

TEST(FindingOutput, IgnoresKindsByIdAndRefusesUnknownOnes) {
  scratch_dir dir;
  // The row of x's is 40 bytes: over the 39 columns of a row but within the 41 bytes of a line, so
  // the file has two kinds of findings and no third.
  write_file(dir / "s.txt", "P\n\tx\n" + repeat(40, 'x') + "\n");
  const run_result some = show(dir, {"--check", "--ignore=tab-in-row", "s.txt"});
  EXPECT_EQ(some.exit_status, 1);
  EXPECT_EQ(some.err.find("[tab-in-row]"), std::string::npos);
  EXPECT_NE(some.err.find("[row-too-long]"), std::string::npos);
  // With every kind that the file has ignored, the run succeeds and tells nothing.
  const run_result all = show(dir, {"-c", "--ignore=tab-in-row,row-too-long", "s.txt"});
  EXPECT_EQ(all.exit_status, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(show(dir, {"-c", "--ignore=tab-in-row", "--ignore=row-too-long", "s.txt"}).exit_status,
            0)
      << "the option is repeatable";
  write_file(dir / "cut.bin", "\x03\x00\x41"s);
  const run_result damage = show(dir, {"-c", "--ignore=damaged-record", "cut.bin"});
  EXPECT_EQ(damage.exit_status, 0);
  EXPECT_EQ(damage.out + damage.err, "");
  // The same file without the option, to show that it was the option that made the run above
  // succeed.
  EXPECT_EQ(show(dir, {"-c", "cut.bin"}).exit_status, 1);
  // One unknown ID refuses the whole command with status 2, even beside a known one.
  const run_result unknown = show(dir, {"-c", "--ignore=tab-in-row,tabs", "s.txt"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_EQ(unknown.err,
            "vantleshow: unknown check 'tabs' for '--ignore' (see --list-checks)\n"
            "Try 'vantleshow --help' for more information.\n");
  const run_result named =
      show(dir, {"-c", "--stdin-filename=buffer.txt", "-"}, with_input("P\n\t\n"));
  // rfind from position 0 tests the start of the output: the finding bears the name given for
  // standard input.
  EXPECT_EQ(named.err.rfind("buffer.txt:2:1: warning: ", 0), 0u) << named.err;
  // In turn: SARIF for a list, JSON with neither --check nor --list, an unknown format, and
  // --in-place without --fix.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--format=sarif", "--list", "s.txt"},
                                             {"--format=json", "s.txt"},
                                             {"--format=xml", "-c", "s.txt"},
                                             {"--in-place", "-c", "s.txt"}}) {
    EXPECT_EQ(show(dir, args).exit_status, 2) << args[0];
  }
  const run_result page = show(dir, {"--fix", "-p", "1", "s.txt"});
  EXPECT_EQ(page.exit_status, 2);
  EXPECT_EQ(page.out, "");
  EXPECT_EQ(page.err,
            "vantleshow: --page is not for --fix, which mends the whole file\n"
            "Try 'vantleshow --help' for more information.\n");
}

// --list-checks and the manual page list the same IDs, in the same order,
// each with what it finds.
TEST(FindingOutput, ListsTheChecksAsTheManualPageDoes) {
  scratch_dir dir;
  const run_result listed = show(dir, {"--list-checks"});
  EXPECT_EQ(listed.exit_status, 0);
  std::vector<std::string> from_program;
  // At least two blanks part the ID from its text, as the IDs are lined up in a column.
  const std::regex line_form("([a-z0-9-]+)  +(.*)");
  for (std::size_t at = 0; at < listed.out.size();) {
    const std::size_t end = listed.out.find('\n', at);
    std::smatch m;
    const std::string line = listed.out.substr(at, end - at);
    EXPECT_TRUE(std::regex_match(line, m, line_form)) << line;
    from_program.push_back(m[1].str() + ": " + m[2].str());
    at = end + 1;
  }
  // Each kind in the manual page: ".TP", ".B ID", then what it finds.
  const std::string page = read_file(VANTLESHOW_MANUAL);
  const std::size_t section = page.find("\n.SH WARNINGS\n");
  ASSERT_NE(section, std::string::npos);
  // From the heading to the next one. Without a next one the length is so large that substr takes
  // the rest of the page.
  const std::string warnings = page.substr(section, page.find("\n.SH ", section + 1) - section);
  const auto unescaped = [](std::string s) {
    // The manual writes a hyphen as "\-". Erasing the backslash leaves the hyphen at `at`, and the
    // search goes on from there.
    for (std::size_t at = 0; (at = s.find("\\-", at)) != std::string::npos;) s.erase(at, 1);
    return s;
  };
  std::vector<std::string> from_manual;
  // What a kind finds must fit on one line that ends in a full stop, which is not captured. A
  // match takes the line feed at its end and the next one must begin with a line feed, so the
  // manual needs at least one more line of text between two entries.
  const std::regex entry("\n\\.TP\n\\.B ([a-z0-9\\\\-]+)\n([^\n]*)\\.\n");
  for (auto it = std::sregex_iterator(warnings.begin(), warnings.end(), entry);
       it != std::sregex_iterator(); ++it) {
    std::string finds = unescaped((*it)[2].str());
    // The manual starts the text with a capital letter where the program's list has a small one.
    finds[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(finds[0])));
    from_manual.push_back(unescaped((*it)[1].str()) + ": " + finds);
  }
  EXPECT_EQ(from_manual, from_program);
  // Two empty lists would be equal too, so this makes sure that something was compared.
  EXPECT_GE(from_program.size(), 20u);
}

}  // namespace
}  // namespace vantlepack
