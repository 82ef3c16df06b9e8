#include "encoding/page_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/page_source_generator.h"
#include "tests/memory_stream.h"

namespace vantlepack {
namespace {

using namespace std::string_literals;

const char* name_of(piece_role role) {
  switch (role) {
    case piece_role::name:
      return "name";
    case piece_role::row:
      return "row";
    case piece_role::dropped_row:
      return "dropped";
    case piece_role::page_end:
      return "end";
    case piece_role::separator_kept:
      return "kept";
    case piece_role::separator_idle:
      return "idle";
  }
  return "?";
}

// Tells each page as "[NAME RECORD -DROPPED]", the record in hexadecimal,
// and, taking every piece, each piece as "LINE:COLUMN role", with "<before"
// for the rest of a long line; pauses after every piece when `pausing`.
template <bool each>
struct recorder {
  static constexpr bool each_piece = each;
  bool pausing = false;
  bool taken = false;
  std::vector<std::string> places;
  std::string pages;
  int dropped = 0;
  record_assembler a;
  page_facts facts{};

  static walk_block next_block(line_reader& r, std::size_t pos, bool /*page_open*/) {
    return refill_block(r, pos);
  }
  void place(const piece& /*p*/, piece_role role, const piece_place& at) {
    taken = true;
    std::string s = std::to_string(at.line) + ":" + std::to_string(at.column) + " " + name_of(role);
    if (at.column != 0) s += "<"s + name_of(at.before);
    places.push_back(s);
  }
  record_cursor begin_page(const piece& p, int n, bool noting) {
    pages += "[" + std::string(reinterpret_cast<const char*>(p.bytes), static_cast<std::size_t>(n));
    dropped = 0;
    append_name_in_place(a, p.bytes, n);
    start_page_facts(facts, p.bytes, n, noting);
    return cursor_of(a);
  }
  record_cursor take_row(record_cursor c, const piece& p, int row, bool noting) {
    return vantlepack::take_row(a, facts, c, p, row, noting);
  }
  record_cursor take_short_row(record_cursor c, const piece& p, int row, bool noting) {
    return vantlepack::take_row(a, facts, c, p, row, noting);
  }
  void drop_rows(const piece& /*first*/, int n) { dropped += n; }
  bool record_empty(record_cursor c) const { return c.out == a.record + 2; }
  void end_page(record_cursor c) {
    set_cursor(a, c);
    const int length = close_record(a);
    pages += " " + testing::hex(
                       {reinterpret_cast<const char*>(a.record), static_cast<std::size_t>(length)});
    pages += " -" + std::to_string(dropped) + "]";
    dropped = 0;
  }
  // Asked before each piece: true once after each piece taken.
  bool pause() {
    const bool now = pausing && taken;
    taken = false;
    return now;
  }
};

// Walks `source` to its end with `r`, pausing as `r` asks.
template <class client>
void walk_source(const std::string& source, client& r) {
  static line_reader reader;
  std::string copy = source + '\0';  // fmemopen wants a buffer, even for an empty source
  std::FILE* in = fmemopen(copy.data(), source.size(), "rb");
  if (in == nullptr) std::abort();
  start_line_reader(reader, in);
  page_walk w;
  start_walk(w);
  while (walk_pages(w, reader, r) == walk_end::paused) {
  }
  std::fclose(in);
  // The rows dropped from a page that never ended.
  r.pages += " -" + std::to_string(r.dropped);
}

struct walk_case {
  const char* what;
  std::string source;
  std::vector<std::string> places;
};

TEST(PageWalk, TellsWhatEachPieceBecomesAndWhere) {
  const std::string long_row(45, 'r');
  const walk_case cases[] = {
      {"a page and the separator that ends it", "P\nrow\n`\n", {"1:0 name", "2:0 row", "3:0 end"}},
      {"separators with no page open change nothing",
       "`\n``\nP\n",
       {"1:0 idle", "2:0 idle", "3:0 name"}},
      {"a page with nothing written yet goes on past a separator",
       " empty name\n`\nx\n`\n",
       {"1:0 name", "2:0 kept", "3:0 row", "4:0 end"}},
      {"the rest of a long name line is the first row",
       std::string(45, 'N') + "\n",
       {"1:0 name", "1:41 row<name"}},
      {"the rest of a long row is a row of its own",
       "P\n" + long_row + "\n",
       {"1:0 name", "2:0 row", "2:41 row<row"}},
      {"the rest of a long separator line is the next page's name",
       "P\nx\n`" + long_row + "\n",
       {"1:0 name", "2:0 row", "3:0 end", "3:41 name<end"}},
      {"a separator in the rest of a long line ends the page",
       "P\n" + std::string(41, 'x') + "`\n",
       {"1:0 name", "2:0 row", "2:41 end<row"}},
      {"a piece past the 24th row is dropped, up to the separator",
       "P\n" + std::string(24, '\n') + "x\n\n`\n",
       {"1:0 name", "2:0 row",      "3:0 row",      "4:0 row",  "5:0 row",  "6:0 row",
        "7:0 row",  "8:0 row",      "9:0 row",      "10:0 row", "11:0 row", "12:0 row",
        "13:0 row", "14:0 row",     "15:0 row",     "16:0 row", "17:0 row", "18:0 row",
        "19:0 row", "20:0 row",     "21:0 row",     "22:0 row", "23:0 row", "24:0 row",
        "25:0 row", "26:0 dropped", "27:0 dropped", "28:0 end"}},
  };
  for (const walk_case& c : cases) {
    recorder<true> r;
    walk_source(c.source, r);
    EXPECT_EQ(r.places, c.places) << c.what;
  }
}

// A walk paused after every piece goes on where it stood, and a client that
// takes runs of pieces at once sees the very pages, rows and drops that one
// taking every piece does, in any read block.
TEST(PageWalk, PausesAnywhereAndTakesRunsAsSinglePieces) {
  std::mt19937 random(5);
  const char alphabet[] = {'`', '`', '\n', '\n', '\n', '\r', '\0', ' ', 'a'};
  for (int round = 0; round < 600; ++round) {
    const testing::small_read_block block(round % 2 == 0 ? 0 : min_read_block_bytes + round % 50);
    std::string source;
    if (round % 100 == 0) {
      source = bench::make_page_source(static_cast<std::uint64_t>(round), 30000);
    } else {
      const int size = static_cast<int>(random() % 900);
      for (int i = 0; i < size; ++i) source += alphabet[random() % sizeof alphabet];
    }
    recorder<true> straight;
    walk_source(source, straight);
    recorder<true> paused;
    paused.pausing = true;
    walk_source(source, paused);
    ASSERT_EQ(paused.places, straight.places) << testing::hex(source);
    ASSERT_EQ(paused.pages, straight.pages) << testing::hex(source);
    recorder<false> runs;
    walk_source(source, runs);
    ASSERT_EQ(runs.pages, straight.pages) << testing::hex(source);
  }
}

}  // namespace
}  // namespace vantlepack
