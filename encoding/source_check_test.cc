#include "encoding/source_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/page_source_generator.h"
#include "tests/memory_stream.h"

namespace vantlepack {
namespace {

using testing::encode_bytes;
using namespace std::string_literals;

// Each finding as "LINE:COLUMN kind"; each page written as its name line,
// and as "LINE:COLUMN XX name" or "... cell" for the byte that it is told
// by, or "-" for none.
struct walk {
  std::vector<std::string> findings;
  std::vector<long> pages;
  std::vector<std::string> started;  // "LINE:COLUMN N name" of each name line taken
  std::vector<std::string> page_bytes;
  std::string records;   // every record built, back to back
  std::string warnings;  // a line for each that a display reads otherwise
  bool failed = false;
};

// The line that vantlepack prints for a page that a display misreads.
std::string warning_line(const source_event& e) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (out == nullptr) std::abort();
  print_readback_warning(out, "SOURCE", e.line, e.page, e.fault);
  std::fclose(out);
  std::string line(text, size);
  std::free(text);
  return line;
}

std::string byte_of(const source_byte& b) {
  if (b.line == 0) return "-";
  char value[8];
  std::snprintf(value, sizeof value, "%02X", b.value);
  return std::to_string(b.line) + ":" + std::to_string(b.column) + " " + value +
         (b.in_name ? " name" : " cell");
}

walk check_bytes(const std::string& source) {
  static line_reader reader;
  std::string copy = source + '\0';  // fmemopen wants a buffer, even for an empty source
  std::FILE* in = fmemopen(copy.data(), source.size(), "rb");
  if (in == nullptr) std::abort();
  source_checker c;
  start_source_check(c, reader, in);
  walk w;
  for (source_event e = next_source_event(c); e.kind != source_event_kind::end;
       e = next_source_event(c)) {
    if (e.kind == source_event_kind::read_failed) {
      w.failed = true;
      break;
    }
    if (e.kind == source_event_kind::page_started) {
      w.started.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + " " +
                          std::to_string(e.page) + " " +
                          std::string(reinterpret_cast<const char*>(e.record),
                                      static_cast<std::size_t>(e.record_size)));
      continue;
    }
    if (e.kind == source_event_kind::page_written) {
      w.pages.push_back(e.line);
      w.page_bytes.push_back(byte_of(e.high));
      w.records.append(reinterpret_cast<const char*>(e.record),
                       static_cast<std::size_t>(e.record_size));
      if (e.fault.cause != readback_cause::none) w.warnings += warning_line(e);
    } else {
      std::string finding =
          std::to_string(e.line) + ":" + std::to_string(e.column) + " " + describe_kind(e.loss).id;
      // The column in code points, where it is not the byte's.
      if (e.code_column != e.column) finding += " @" + std::to_string(e.code_column);
      if (e.character.bytes > 1) {
        char code[16];
        std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(e.character.code));
        finding += code;
      }
      w.findings.push_back(finding);
    }
  }
  std::fclose(in);
  return w;
}

std::string repeat(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

std::string rows(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "x\n";
  return s;
}

struct check_case {
  const char* what;
  std::string source;
  std::vector<std::string> findings;
};

TEST(SourceCheck, ReportsEachKindOfLossWhereItIs) {
  const check_case cases[] = {
      {"a 40-byte row loses its last byte", "P\n" + repeat(39, 'a') + "b\n", {"2:40 row-too-long"}},
      {"a blank past column 39 loses nothing", "P\n" + repeat(39, 'a') + " \n", {}},
      {"a CR inside a row", "P\nAB\rCD\n", {"2:3 row-cut-short", "2:3 lone-carriage-return"}},
      {"a NUL inside a row", "P\nAB\0CD\n"s, {"2:3 row-cut-short"}},
      {"blanks after a NUL lose nothing", "P\nAB\0   \r\n"s, {}},
      {"a long row goes on as another row",
       "P\n" + repeat(50, 'x') + "\n",
       {"2:40 row-too-long", "2:42 long-line"}},
      {"a long name line spills into the first row",
       repeat(45, 'N') + "\nrow\n",
       {"1:42 long-name-line"}},
      {"a 41-byte name with its line feed adds an empty row",
       repeat(41, 'N') + "\n",
       {"1:42 extra-empty-row"}},
      {"40 bytes and CR LF add an empty row",
       "P\n" + repeat(40, '1') + "\r\nQ\n",
       {"2:40 row-too-long", "2:42 extra-empty-row"}},
      {"41 bytes and LF add an empty row",
       "P\n" + repeat(41, '1') + "\n",
       {"2:40 row-too-long", "2:42 extra-empty-row"}},
      {"rows after the 24th",
       "P\n" + rows(24) + "\n  y\nz\n",
       {"27:3 too-many-rows", "28:1 too-many-rows"}},
      {"bit 7 in a name",
       "A\xC1"
       "B\n",
       {"1:2 high-byte"}},
      {"0x80 in a name", "A\x80\n", {"1:2 high-byte"}},
      {"bit 7 in a cell", "P\n ab\xE9\n", {"2:4 high-byte"}},
      // A display reads a cell of 0x80 back as itself.
      {"0x80 in a cell", "P\na\x80\n", {}},
      {"0x80 in a cell of an empty-named page", "\na\x80\n", {"1:1 empty-name"}},
      {"a misread cell after 0x80", "P\n\x80\x80\xC1\n", {"2:3 high-byte"}},
      {"bit 7 past the text is dropped, not misread",
       "P\nab\r\xE9\n",
       {"2:3 row-cut-short", "2:3 lone-carriage-return"}},
      {"tabs in a row, each its own", "P\na\tb\tc\n", {"2:2 tab-in-row", "2:4 tab-in-row"}},
      {"a tab and a misread byte, the tab first",
       "P\n\t\xC1\t\xC1\n",
       {"2:1 tab-in-row", "2:2 high-byte", "2:3 tab-in-row", "2:4 high-byte"}},
      {"a misread byte and a tab, the byte first",
       "P\n\xC1\t\n",
       {"2:1 high-byte", "2:2 tab-in-row"}},
      {"a tab in a name is a name byte", "A\tB\nrow\n", {"1:2 tab-in-name"}},
      {"a tab after the name is in its comment", "A \tB\nrow\n", {}},
      {"a tab past column 39", "P\n" + repeat(39, 'a') + "\t\n", {"2:40 row-too-long"}},
      {"a tab after a CR", "P\nab\r\t\n", {"2:3 row-cut-short", "2:3 lone-carriage-return"}},
      {"a tab in a dropped row", "P\n" + rows(24) + "\tx\n", {"26:1 too-many-rows"}},
      {"a byte order mark", "\xEF\xBB\xBFP\nrow\n", {"1:1 byte-order-mark"}},
      {"a byte order mark and bit 7 later in the name",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9\n",
       {"1:1 byte-order-mark", "1:7 high-byte @5 U+00E9"}},
      {"a byte order mark and bit 7 in the title",
       "\xEF\xBB\xBFP caf\xC3\xA9\n",
       {"1:1 byte-order-mark"}},
      {"the same bytes later are bytes with bit 7 set",
       "P\n`\n\xEF\xBB\xBFQ\n",
       {"3:1 high-byte U+FEFF"}},
      {"the mark alone, then a space", "\xEF\xBB\xBF title\n", {"1:1 byte-order-mark"}},
      {"an empty name line", "\nX\n", {"1:1 empty-name"}},
      {"a name line that begins with a blank", " N\n", {"1:1 empty-name"}},
      {"a separator that ends nothing", "\n`\nP\n", {"1:1 empty-name", "2:1 separator-kept"}},
      {"separators at the start and in a row lose nothing", "`\n`\nP\nx\n`\n`\nQ\n", {}},
      {"the rest of a long line is a separator",
       "P\n" + repeat(41, 'x') + "`rest\n",
       {"2:40 row-too-long", "2:42 separator-in-line"}},
      {"the tail of a long separator is the next name",
       "P\n`" + repeat(50, 'Q') + "\nB\n",
       {"2:42 long-separator-name"}},
      {"... at the start of the file", "`" + repeat(45, '-') + "\n", {"1:42 long-separator-name"}},
      // Its line feed alone is an empty name line: the next line is a row.
      {"a 41-byte separator and a line feed",
       "P\nx\n`" + repeat(40, '-') + "\nQ\n",
       {"3:42 long-separator-name", "3:42 empty-name"}},
      {"the tail of a separator that ends nothing is a row",
       "\n`" + repeat(45, '-') + "\n",
       {"1:1 empty-name", "2:1 separator-kept", "2:42 long-separator-row"}},
      {"... and a dropped row after the 24th",
       "\n" + repeat(24, '\n') + "`" + repeat(41, '-') + "tail\n",
       {"1:1 empty-name", "26:1 separator-kept", "26:42 too-many-rows"}},
      {"a long separator of backticks loses nothing", "P\nx\n" + repeat(90, '`') + "\nQ\n", {}},
      {"... until its tail is not one",
       "P\nx\n" + repeat(82, '`') + "Q\n",
       {"3:83 long-separator-name"}},
      // Each character its own finding, a valid UTF-8 sequence once, and the
      // columns in code points after it.
      {"characters and bytes",
       "P\n\xC3\xA9 \xE2\x80\x9C\xE9\xE2\x80\x9D\t\n",
       {"2:1 high-byte U+00E9", "2:4 high-byte @3 U+201C", "2:7 high-byte @4",
        "2:8 high-byte @5 U+201D", "2:11 tab-in-row @6"}},
      {"a sequence cut by the row's end is its bytes",
       "P\n" + repeat(38, 'a') + "\xC3\xA9\n",
       {"2:39 high-byte", "2:40 row-too-long"}},
      {"code points count on past a long line's first piece",
       "P\n\xC3\xA9" + repeat(45, 'x') + "\n",
       {"2:1 high-byte U+00E9", "2:40 row-too-long @39", "2:42 long-line @41"}},
      {"0x80 that a sequence holds is that character's", "P\n\xC3\x80\n", {"2:1 high-byte U+00C0"}},
      {"a NUL in a name", "X\0Y\n"s, {"1:2 name-cut-short"}},
      {"a CR in a name", "W\rZ\n", {"1:2 name-cut-short", "1:2 lone-carriage-return"}},
      {"a NUL or CR LF after a name loses nothing", "X\0 c\nY\r\nrow\r\n"s, {}},
      {"lines that end in a CR alone",
       "MENU\r  1 News\r`\rNEWS\r  x\r",
       {"1:5 lone-carriage-return"}},
      {"a lone CR in the comment", "MENU \r  1 News\r", {"1:6 lone-carriage-return"}},
      {"a CR at the very end loses nothing", "P\nx\r", {}},
      {"each kind once a line",
       "P\n" + repeat(130, 'x') + "\n",
       {"2:40 row-too-long", "2:42 long-line"}},
  };
  for (const check_case& c : cases) {
    EXPECT_EQ(check_bytes(c.source).findings, c.findings) << c.what;
  }
}

TEST(SourceCheck, GivesTheNameLineOfEachPageWritten) {
  // Page 3's name line is the tail of the long separator on line 7; the
  // empty-named page on line 9 is written once it has a cell.
  const walk w = check_bytes("`\nA\nx\n`\n`\nB\n`" + repeat(45, 'Q') + "\n`\n\n`\n z\n");
  EXPECT_EQ(w.pages, (std::vector<long>{2, 6, 7, 9}));
  // Each name line is told as it is taken, with its name and the number its
  // record gets: the empty name of line 9 is taken once, and page 3 begins
  // where the separator's tail does.
  EXPECT_EQ(w.started, (std::vector<std::string>{"2:1 1 A", "6:1 2 B", "7:42 3 QQQQQ", "9:1 4 "}));
  EXPECT_FALSE(w.failed);
  EXPECT_EQ(check_bytes("").pages, std::vector<long>{});
  EXPECT_EQ(check_bytes("`\n\n   \n`\n").pages, std::vector<long>{})
      << "an empty record is never written";
}

// Each page written is told by its first byte that a display misreads, or
// else by its first cell of 0x80.
TEST(SourceCheck, GivesTheFirstMisreadByteOfEachPageWritten) {
  const walk w = check_bytes(
      "A\nx\t\n`\n"
      "B\xC1 \xFE\n\x80y\xE9\n`\n"
      "C\nx\x80\x80\n\x81\n`\n"
      "D\n\x80\n`\n"
      "\xEF\n\n"
      "`\n"
      "\n \x80\n");
  EXPECT_EQ(w.page_bytes,
            (std::vector<std::string>{"-", "4:2 C1 name", "9:1 81 cell", "12:1 80 cell",
                                      "14:1 EF name", "18:2 80 cell"}));
}

int records_in(const std::string& records) {
  int n = 0;
  for (std::size_t at = 0; at + 1 < records.size(); ++n) {
    at += static_cast<unsigned char>(records[at]) | static_cast<unsigned char>(records[at + 1])
                                                        << 8;
  }
  return n;
}

// A row's bytes are looked at one by one only in a block that holds a tab
// or a byte with bit 7 set: each tab is found, whatever its place in the
// block, near either end of it or in the bytes that a refill keeps.
TEST(SourceCheck, FindsEachTabWhereverTheBlocksEnd) {
  std::string source;
  std::vector<std::string> expected;
  // A tab every 23 lines, and none between, at column 1 to 39.
  for (int line = 1; line <= 2000; ++line) {
    if (line % 20 == 1) {
      source += "P" + std::to_string(line) + "\n";
    } else if (line % 20 == 0) {
      source += "`\n";
    } else if (line % 23 == 0) {
      const int column = 1 + line / 23 % 39;
      source += repeat(column - 1, 'x') + "\t" + "y\n";
      expected.push_back(std::to_string(line) + ":" + std::to_string(column) + " tab-in-row");
    } else {
      source += repeat(line % 35, 'x') + "\n";
    }
  }
  for (int round = 0; round < 62; ++round) {
    limit_read_block_for_testing(round == 0 ? 0 : min_read_block_bytes + round - 1);
    std::vector<std::string> tabs;
    for (const std::string& f : check_bytes(source).findings) {
      if (f.ends_with("tab-in-row")) tabs.push_back(f);
    }
    EXPECT_EQ(tabs, expected) << "round " << round;
  }
  limit_read_block_for_testing(0);
}

// The check keeps the converter's state: it must find a page exactly where
// the converter writes a record, on any bytes.
// The check builds, page by page, the very records that the converter
// writes, and finds the very pages that it warns of, on generated sources and
// on random ones, in full read blocks and in small ones.
TEST(SourceCheck, BuildsTheConvertersRecordsAndTellsItsWarnings) {
  const auto same_as_converter = [](const std::string& source) {
    std::string warnings;
    const testing::encoded converted = encode_bytes(source, &warnings);
    const walk w = check_bytes(source);
    return w.records == converted.records && w.warnings == warnings &&
           static_cast<int>(w.pages.size()) == records_in(converted.records);
  };
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    EXPECT_TRUE(same_as_converter(bench::make_page_source(seed, 60000))) << "seed " << seed;
  }
  std::mt19937 random(9);
  const char alphabet[] = {'`', '\n', '\r', '\0', ' ', ' ', 'a', 'b', '\xC1', '\n', '\x80', '\xFF'};
  for (int round = 0; round < 4000; ++round) {
    limit_read_block_for_testing(round % 2 == 0 ? 0 : min_read_block_bytes + round % 60);
    std::string source;
    const int size = static_cast<int>(random() % 500);
    for (int i = 0; i < size; ++i) {
      source += random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : 'x';
    }
    ASSERT_TRUE(same_as_converter(source)) << testing::hex(source);
  }
  limit_read_block_for_testing(0);
}

}  // namespace
}  // namespace vantlepack
