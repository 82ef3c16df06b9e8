#include "encoding/record_assembler.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/memory_stream.h"

namespace vantlepack {
namespace {

using testing::close_capture;
using testing::hex;
using testing::open_capture;
using testing::output_capture;

// Finishes the record and returns its bytes in hexadecimal.
std::string finish(record_assembler& a) {
  output_capture out;
  EXPECT_TRUE(open_capture(out));
  EXPECT_TRUE(finish_record(a, out.file));
  return hex(close_capture(out));
}

TEST(RecordAssembler, FoldsBlankStretchesIntoRunBytes) {
  const struct {
    int blanks;
    const char* expected;
  } cases[] = {
      {1, "05 00 81 58 FF"},      {2, "05 00 82 58 FF"},         {35, "05 00 A3 58 FF"},
      {126, "05 00 FE 58 FF"},    {127, "06 00 FE 81 58 FF"},    {128, "06 00 FE 82 58 FF"},
      {252, "06 00 FE FE 58 FF"}, {253, "07 00 FE FE 81 58 FF"}, {378, "07 00 FE FE FE 58 FF"},
      {0, "04 00 58 FF"},
  };
  for (const auto& c : cases) {
    record_assembler a;
    for (int i = 0; i < c.blanks; ++i) count_blank(a);
    append_literal(a, 'X');
    EXPECT_EQ(finish(a), c.expected) << c.blanks << " blanks";
  }
}

// append_cells against a call of count_blank or append_literal for each cell,
// on rows of every length with blanks pending before them.
TEST(RecordAssembler, CellsAtOnceMatchCellsOneByOne) {
  static constexpr unsigned char bytes[] = {' ', ' ', ' ', 'a', 0xFF, 0x81, '\t', 0x80};
  std::uint64_t state = 7;
  for (int round = 0; round < 3000; ++round) {
    const int n = round % (max_cells_at_once + 1);
    unsigned char cells[max_cells_at_once] = {};
    std::uint64_t blanks = 0;
    for (int i = 0; i < max_cells_at_once; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // Rounds of long blank stretches, rounds of words, and rounds with no
      // blank at all, which most short rows are.
      cells[i] = round % 3 == 0 && (state >> 40) % 4 != 0 ? ' ' : bytes[(state >> 61) & 7];
      if (round % 3 == 2 && cells[i] == ' ') cells[i] = 'b';
      if (cells[i] == ' ') blanks |= std::uint64_t{1} << i;
    }
    record_assembler one;
    record_assembler many;
    const int pending = (round / 7) % 300;
    count_blanks(one, pending);
    count_blanks(many, pending);
    for (int i = 0; i < n; ++i) {
      if (cells[i] == ' ') {
        count_blank(one);
      } else {
        append_literal(one, cells[i]);
      }
    }
    append_cells(many, cells, blanks | ~((std::uint64_t{1} << n) - 1), n);
    ASSERT_EQ(many.blank_run, one.blank_run) << round;
    append_literal(one, 'E');  // writes the blanks still pending
    append_literal(many, 'E');
    ASSERT_EQ(finish(many), finish(one)) << round;
  }
}

TEST(RecordAssembler, MarksOnlyTheLastNameByteAndCopiesHighBytesUnchanged) {
  record_assembler a;
  const unsigned char name[] = {0xC1, 'B', 0x80};
  append_name(a, name, 3);
  EXPECT_EQ(finish(a), "06 00 C1 42 80 FF");

  append_name(a, name, 0);  // an empty name writes nothing and marks nothing
  EXPECT_TRUE(is_empty(a));
  append_literal(a, 'Z');
  EXPECT_EQ(finish(a), "04 00 5A FF");
}

// The fixed copies of append_name_in_place write the record that append_name
// writes, whatever the bytes after the name, for every size of name.
TEST(RecordAssembler, NameInPlaceMatchesAppendName) {
  unsigned char source[name_copy_bytes];
  for (int i = 0; i < name_copy_bytes; ++i) {
    source[i] = static_cast<unsigned char>(i % 3 == 0 ? 0xC3 : 'a' + i);
  }
  for (int n = 0; n <= max_name_bytes; ++n) {
    record_assembler copied;
    record_assembler in_place;
    append_name(copied, source, n);
    append_name_in_place(in_place, source, n);
    ASSERT_EQ(in_place.write_pos, copied.write_pos) << n;
    append_literal(copied, 'E');
    append_literal(in_place, 'E');
    ASSERT_EQ(finish(in_place), finish(copied)) << n;
  }
}

TEST(RecordAssembler, EmptinessAndPendingBlanksAcrossFinish) {
  record_assembler a;
  EXPECT_TRUE(is_empty(a));
  count_blanks(a, 5);
  EXPECT_TRUE(is_empty(a));  // counted blanks are not written yet
  clear_blank_run(a);
  append_literal(a, 'Q');
  EXPECT_FALSE(is_empty(a));
  count_blanks(a, 3);
  EXPECT_EQ(finish(a), "04 00 51 FF");  // trailing blanks never written
  EXPECT_TRUE(is_empty(a));
  append_literal(a, 'R');  // finish_record leaves the count alone
  EXPECT_EQ(finish(a), "05 00 83 52 FF");
}

TEST(RecordAssembler, LargestRecordFitsAndStoresAHighLengthByte) {
  record_assembler a;
  const std::string name(max_name_bytes, 'N');
  append_name(a, reinterpret_cast<const unsigned char*>(name.data()), max_name_bytes);
  for (int i = 0; i < page_cells; ++i) append_literal(a, 'x');
  output_capture out;
  ASSERT_TRUE(open_capture(out));
  ASSERT_TRUE(finish_record(a, out.file));
  const std::string record = close_capture(out);
  ASSERT_EQ(record.size(), 980u);
  EXPECT_EQ(hex(record.substr(0, 2)), "D4 03");
  EXPECT_EQ(hex(record.substr(42, 2)), "CE 78");
  EXPECT_EQ(hex(record.substr(979)), "FF");
}

TEST(RecordAssembler, ReportsAShortWrite) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  record_assembler a;
  append_literal(a, 'X');
  EXPECT_FALSE(finish_record(a, full));
  EXPECT_TRUE(is_empty(a));
  std::fclose(full);
}

}  // namespace
}  // namespace vantlepack
