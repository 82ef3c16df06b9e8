#include "encoding/finding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/memory_stream.h"
#include "tests/source_view.h"

namespace vantlepack {
namespace {

using namespace std::string_literals;

struct told {
  std::vector<std::string> findings;  // "LINE:BYTE_COLUMN:COLUMN id page name"
};

void keep(void* context, const finding& f) {
  static_cast<told*>(context)->findings.push_back(
      std::to_string(f.line) + ":" + std::to_string(f.byte_column) + ":" +
      std::to_string(f.column) + " " + f.id + " " + std::to_string(f.page) + " " +
      std::string(reinterpret_cast<const char*>(f.page_name),
                  static_cast<std::size_t>(f.page_name_size)));
}

told check(const std::string& source, finding_set ignored = 0) {
  told t;
  const long n = check_source_buffer(reinterpret_cast<const unsigned char*>(source.data()),
                                     source.size(), ignored, keep, &t);
  EXPECT_EQ(n, static_cast<long>(t.findings.size()));
  return t;
}

TEST(Finding, EveryKindHasAnIdOfItsOwnThatFindKindFinds) {
  const std::regex form("[a-z][a-z0-9]*(-[a-z0-9]+)*");
  for (int k = 0; k < finding_kinds; ++k) {
    const finding_kind_text& t = describe_kind(static_cast<finding_kind>(k));
    EXPECT_TRUE(std::regex_match(t.id, form)) << t.id;
    finding_kind found{};
    ASSERT_TRUE(find_kind(t.id, std::strlen(t.id), found)) << t.id;
    EXPECT_EQ(static_cast<int>(found), k) << t.id;
    EXPECT_NE(*t.finds, '\0');
    EXPECT_NE(*t.fix, '\0');
    // Printable ASCII with no quote or backslash, which JSON takes as it is.
    for (const char* text : {t.finds, t.message, t.fix}) {
      EXPECT_TRUE(std::regex_match(text, std::regex("[ !#-\\[\\]-~]+"))) << text;
    }
  }
  finding_kind found{};
  EXPECT_FALSE(find_kind("row-too", 7, found));
  EXPECT_FALSE(find_kind("row-too-long-", 13, found));
}

TEST(Finding, ReplacesTypographyWithASCIIByOneTable) {
  const struct {
    std::uint32_t code;
    const char* ascii;
  } cases[] = {
      {0x201C, "\""},  {0x201D, "\""}, {0x201E, "\""},    {0x2018, "'"},     {0x2019, "'"},
      {0x201A, "'"},   {0x2013, "-"},  {0x2014, "-"},     {0x2026, "..."},   {0x00A0, " "},
      {0x2009, " "},   {0x00E9, "e"},  {0x00C9, "E"},     {0x00E8, "e"},     {0x00EB, "e"},
      {0x00E1, "a"},   {0x00C4, "A"},  {0x00ED, "i"},     {0x00CF, "I"},     {0x00F3, "o"},
      {0x00D6, "O"},   {0x00FC, "u"},  {0x00DA, "U"},     {0x00E7, "c"},     {0x00C7, "C"},
      {0x00F1, "n"},   {0x00D1, "N"},  {0x00E6, nullptr}, {0x00DF, nullptr}, {0x20AC, nullptr},
      {0x41, nullptr},
  };
  for (const auto& c : cases) {
    const char* got = ascii_replacement(c.code);
    if (c.ascii == nullptr) {
      EXPECT_EQ(got, nullptr) << std::hex << c.code;
    } else {
      ASSERT_NE(got, nullptr) << std::hex << c.code;
      EXPECT_STREQ(got, c.ascii) << std::hex << c.code;
    }
  }
}

TEST(Finding, TellsAValidUTF8SequenceFromBytes) {
  const struct {
    std::string bytes;
    int size;
    std::uint32_t code;
  } cases[] = {
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x80\x9C", 3, 0x201C},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xC3", 0, 0},
      {"\xC3x", 0, 0},
      {"\xC0\xA9", 0, 0},  // overlong
      {"\xE0\x80\xA9", 0, 0},
      {"\xED\xA0\x80", 0, 0},  // surrogate
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xA9", 0, 0},
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t code = 0;
    const int size =
        utf8_sequence(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), code);
    EXPECT_EQ(size, c.size) << testing::hex(c.bytes);
    if (size != 0) {
      EXPECT_EQ(code, c.code) << testing::hex(c.bytes);
    }
  }
}

// Findings come in the order of the source, each of the page it is on, with
// its columns in bytes and in code points; an ignored kind is not told.
TEST(Finding, ChecksASourceInMemoryThroughTheCallback) {
  const std::string source =
      "`" + std::string(45, '-') + "\n" + "A\n  Caf\xC3\xA9\t\n`\nNEWS\tLocal\n";
  const told all = check(source);
  // The long separator's tail names page 1, whose first row is "A".
  EXPECT_EQ(all.findings, (std::vector<std::string>{
                              "1:42:42 long-separator-name 1 -----",
                              "3:6:6 high-byte 1 -----",
                              "3:8:7 tab-in-row 1 -----",
                              "1:0:0 display-reads-otherwise 1 -----",
                              "5:5:5 tab-in-name 2 NEWS\tLocal",
                          }));
  const told some = check(
      source, kind_bit(finding_kind::high_byte) | kind_bit(finding_kind::display_reads_otherwise));
  EXPECT_EQ(some.findings, (std::vector<std::string>{"1:42:42 long-separator-name 1 -----",
                                                     "3:8:7 tab-in-row 1 -----",
                                                     "5:5:5 tab-in-name 2 NEWS\tLocal"}));
  EXPECT_TRUE(check("").findings.empty());
  EXPECT_TRUE(check("P\nrow\n").findings.empty());
}

// A source of the traps a page author meets, line by line: most lines
// plain, so that many sources pass the check.
std::string random_source(std::mt19937& random) {
  const auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
  const auto text = [&](int most) {
    // A line in six may hold a trap byte, and a name line in two.
    const bool trapped = chance(most > 20 ? 16 : 50);
    std::string s;
    const int n = static_cast<int>(random() % static_cast<unsigned>(most + 1));
    for (int i = 0; i < n; ++i) {
      if (trapped && chance(8)) {
        const char traps[] = {'\t', '\0', '\r', '\x80', '\xC3', '\xE9', '\xFF', '`'};
        s += traps[random() % sizeof traps];
      } else {
        s += chance(20) ? ' ' : static_cast<char>('A' + random() % 26);
      }
    }
    return s;
  };
  std::string source;
  if (chance(3)) source += "\xEF\xBB\xBF";
  const int lines = static_cast<int>(random() % 40);
  const char* const ends[] = {"\n", "\n", "\n", "\n", "\r\n", "\r"};
  for (int i = 0; i < lines; ++i) {
    std::string line;
    const int kind = static_cast<int>(random() % 10);
    if (kind == 0) {
      line = "`" + (chance(50) ? text(10) : "");
    } else if (kind == 1) {
      line = "";
    } else if (kind == 2) {
      line = text(chance(10) ? 60 : 42);
    } else if (kind == 3) {
      line = text(8);
    } else {
      line = text(30);
    }
    source += line;
    source += chance(98) ? "\n" : ends[random() % std::size(ends)];
  }
  if (chance(20) && !source.empty()) source.pop_back();
  return source;
}

// Whatever a source holds, one that the check passes gives records that
// show exactly the names and rows that its author sees.
TEST(Finding, ASourceThatPassesTheCheckShowsAsItsAuthorSeesIt) {
  std::mt19937 random(24);
  int passed = 0;
  const int sources = 4000;
  for (int round = 0; round < sources; ++round) {
    const std::string source = random_source(random);
    if (!check(source).findings.empty()) continue;
    ++passed;
    const testing::encoded converted = testing::encode_bytes(source);
    ASSERT_EQ(testing::records_differ(converted.records, testing::pages_seen(source)), "")
        << testing::hex(source);
  }
  // Enough pass for the test to mean something, and enough fail.
  EXPECT_GT(passed, sources / 10);
  EXPECT_LT(passed, sources * 9 / 10);
}

}  // namespace
}  // namespace vantlepack
