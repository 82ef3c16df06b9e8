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

// One event as "LINE:COLUMN kind" for a finding, "page LINE" for a page.
struct walk {
  std::vector<std::string> findings;
  std::vector<long> pages;
  bool failed = false;
};

const char* const kind_names[] = {
    "past_column_39", "text_after_stop", "long_line",  "name_spills",    "extra_empty_row",
    "too_many_rows",  "high_byte",       "empty_name", "separator_kept", "separator_in_line",
};
static_assert(std::size(kind_names) == source_loss_kinds);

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
    if (e.kind == source_event_kind::page_written) {
      w.pages.push_back(e.line);
    } else {
      w.findings.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + " " +
                           kind_names[static_cast<int>(e.loss)]);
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
      {"a 40-byte row loses its last byte",
       "P\n" + repeat(39, 'a') + "b\n",
       {"2:40 past_column_39"}},
      {"a blank past column 39 loses nothing", "P\n" + repeat(39, 'a') + " \n", {}},
      {"a CR inside a row", "P\nAB\rCD\n", {"2:3 text_after_stop"}},
      {"a NUL inside a row", "P\nAB\0CD\n"s, {"2:3 text_after_stop"}},
      {"blanks after a NUL lose nothing", "P\nAB\0   \r\n"s, {}},
      {"a long row goes on as another row",
       "P\n" + repeat(50, 'x') + "\n",
       {"2:40 past_column_39", "2:42 long_line"}},
      {"a long name line spills into the first row",
       repeat(45, 'N') + "\nrow\n",
       {"1:42 name_spills"}},
      {"a 41-byte name with its line feed adds an empty row",
       repeat(41, 'N') + "\n",
       {"1:42 extra_empty_row"}},
      {"40 bytes and CR LF add an empty row",
       "P\n" + repeat(40, '1') + "\r\nQ\n",
       {"2:40 past_column_39", "2:42 extra_empty_row"}},
      {"41 bytes and LF add an empty row",
       "P\n" + repeat(41, '1') + "\n",
       {"2:40 past_column_39", "2:42 extra_empty_row"}},
      {"rows after the 24th",
       "P\n" + rows(24) + "\n  y\nz\n",
       {"27:3 too_many_rows", "28:1 too_many_rows"}},
      {"bit 7 in a name",
       "A\xC1"
       "B\n",
       {"1:2 high_byte"}},
      {"bit 7 in a cell", "P\n ab\xE9\n", {"2:4 high_byte"}},
      {"bit 7 past the text is dropped, not misread", "P\nab\r\xE9\n", {"2:3 text_after_stop"}},
      {"an empty name line", "\nX\n", {"1:1 empty_name"}},
      {"a name line that begins with a blank", " N\n", {"1:1 empty_name"}},
      {"a separator that ends nothing", "\n`\nP\n", {"1:1 empty_name", "2:1 separator_kept"}},
      {"separators at the start and in a row lose nothing", "`\n`\nP\nx\n`\n`\nQ\n", {}},
      {"the rest of a long line is a separator",
       "P\n" + repeat(41, 'x') + "`rest\n",
       {"2:40 past_column_39", "2:42 separator_in_line"}},
      {"the rest of a long separator is the next name",
       "P\n`" + repeat(50, 'Q') + "\nB\n",
       {"2:42 long_line"}},
      {"each kind once a line",
       "P\n" + repeat(130, 'x') + "\n",
       {"2:40 past_column_39", "2:42 long_line"}},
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
  EXPECT_FALSE(w.failed);
  EXPECT_EQ(check_bytes("").pages, std::vector<long>{});
  EXPECT_EQ(check_bytes("`\n\n   \n`\n").pages, std::vector<long>{})
      << "an empty record is never written";
}

int records_in(const std::string& records) {
  int n = 0;
  for (std::size_t at = 0; at + 1 < records.size(); ++n) {
    at += static_cast<unsigned char>(records[at]) | static_cast<unsigned char>(records[at + 1])
                                                        << 8;
  }
  return n;
}

// The check keeps the converter's state: it must find a page exactly where
// the converter writes a record, on any bytes.
TEST(SourceCheck, FindsEveryPageTheConverterWrites) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    const std::string source = bench::make_page_source(seed, 60000);
    EXPECT_EQ(static_cast<int>(check_bytes(source).pages.size()),
              records_in(encode_bytes(source).records))
        << "seed " << seed;
  }
  std::mt19937 random(9);
  const char alphabet[] = {'`', '\n', '\r', '\0', ' ', ' ', 'a', 'b', '\xC1', '\n'};
  for (int round = 0; round < 2000; ++round) {
    std::string source;
    const int size = static_cast<int>(random() % 400);
    for (int i = 0; i < size; ++i) {
      source += random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : 'x';
    }
    ASSERT_EQ(static_cast<int>(check_bytes(source).pages.size()),
              records_in(encode_bytes(source).records))
        << testing::hex(source);
  }
}

}  // namespace
}  // namespace vantlepack
