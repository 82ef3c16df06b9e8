#include "encoding/page_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/page_source_generator.h"
#include "encoding/record_decoder.h"
#include "tests/memory_stream.h"
#include "tests/readback_check.h"
#include "tests/reference_model.h"

namespace vantlepack {
namespace {

using testing::hex;

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string record_of(const record_assembler& a, const page_record& r) {
  return {reinterpret_cast<const char*>(a.record), static_cast<std::size_t>(r.length)};
}

// Every page of the source, as its cells, gives the record that the
// converter wrote for it, and is called unreadable exactly when a reader
// decodes that record to another page. A page that reads back gives the
// same record again from its decoding. Returns the pages looked at.
int check_every_page(const std::string& source) {
  const std::string records = testing::encode_bytes(source).records;
  const testing::model_output model = testing::model_encode(source);
  EXPECT_EQ(hex(records), hex(model.records));
  std::size_t at = 0;
  record_assembler a;
  for (const testing::model_page& page : model.pages) {
    const std::string written =
        records.substr(at, bytes_of(records)[at] | bytes_of(records)[at + 1] << 8);
    at += written.size();
    const page_record made = encode_page(a, bytes_of(page.name), static_cast<int>(page.name.size()),
                                         bytes_of(page.cells));
    EXPECT_EQ(hex(record_of(a, made)), hex(written)) << hex(source);
    const bool misread = testing::misread(written, page);
    EXPECT_EQ(made.fault.cause != readback_cause::none, misread) << hex(source);
    if (misread) continue;
    decoded_page decoded;
    EXPECT_EQ(decode_record(bytes_of(written), static_cast<int>(written.size()), decoded),
              record_damage::none);
    const page_record again = encode_page(a, decoded.name, decoded.name_size, decoded.cells);
    EXPECT_EQ(hex(record_of(a, again)), hex(written));
  }
  return static_cast<int>(model.pages.size());
}

// One cell of a page of `background` set to `value`, at `at`: its class
// and coding are the value's alone, wherever it lies in the page's words,
// vectors and their overlap.
void check_one_cell(unsigned char background, int at, unsigned char value) {
  static page_classes c;
  unsigned char cells[page_cells];
  std::memset(cells, background, sizeof cells);
  cells[at] = value;
  classify_page(cells, c);
  const auto high = [](unsigned char b) { return b >= 0x81; };
  const auto low = [](unsigned char b) { return b <= '\r'; };
  SCOPED_TRACE("cell " + std::to_string(at) + " of " + std::to_string(background) + "s holding " +
               std::to_string(value));
  EXPECT_EQ(c.high, high(value) || high(background));
  EXPECT_EQ(c.low, low(value) || low(background));
  EXPECT_EQ(c.coded[at], value == ' ' ? 0x81 : value);
  EXPECT_EQ((c.blanks[at / 64] >> (at % 64) & 1) != 0, value == ' ');
}

TEST(ClassifyPage, TellsEachByteValueAtEveryPlace) {
  for (const unsigned char background : {'A', ' '}) {
    // The values at the edges of each class, at every cell ...
    for (const unsigned char value : {0x00, 0x0D, 0x0E, 0x1F, 0x20, 0x21, 0x80, 0x81, 0xFF}) {
      for (int at = 0; at < page_cells; ++at) check_one_cell(background, at, value);
    }
    // ... and every value at the cells where a word, a vector or the page
    // begins or ends.
    for (const int at : {0, 1, 7, 8, 15, 16, 31, 32, 63, 64, 895, 896, 903, 904, 919, 920, 935}) {
      for (int value = 0; value < 256; ++value) {
        check_one_cell(background, at, static_cast<unsigned char>(value));
      }
    }
  }
}

TEST(EncodePage, GivesTheConvertersRecordOfGeneratedPages) {
  int pages = 0;
  for (const std::uint64_t seed : {1, 2, 3})
    pages += check_every_page(bench::make_page_source(seed, 60000));
  EXPECT_GT(pages, 100);
}

// Sources of the bytes that matter: blanks in short and long stretches,
// empty names, separators that an empty page outlives, CR and NUL, and
// bytes with bit 7 set of every kind, which make pages that read back
// otherwise.
TEST(EncodePage, GivesTheConvertersRecordOfRandomPages) {
  static constexpr char alphabet[] = {'\n', '\n', '\n', ' ',  ' ',    ' ',    ' ',    '`',
                                      'x',  'Y',  '\0', '\r', '\x80', '\x81', '\xC3', '\xFF'};
  std::uint64_t state = 4242;
  int pages = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string source;
    const int length = round % 700;
    const unsigned kinds = round % 3 == 0 ? 12 : 16;
    for (int i = 0; i < length; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const unsigned pick = static_cast<unsigned>(state >> 60) % kinds;
      // Now and then a long stretch of blanks, for runs of 126 and more.
      if (pick == 3 && (state >> 20) % 16 == 0) source.append((state >> 24) % 300, ' ');
      source.push_back(alphabet[pick]);
    }
    pages += check_every_page(source);
  }
  EXPECT_GT(pages, 5000);
}

struct coded {
  const char* what;
  std::string name;
  std::vector<std::pair<int, unsigned char>> cells;  // the others are blank
  std::string record;                                // "" for no record
  readback_cause cause;
};

TEST(EncodePage, CodesPagesWithoutASource) {
  const std::vector<coded> cases = {
      {"nothing", "", {}, "", readback_cause::none},
      {"a name alone", "P1", {}, "05 00 50 B1 FF", readback_cause::none},
      {"runs across a row end",
       "A",
       {{2, 'H'}, {3, 'I'}, {39, 'X'}},
       "09 00 C1 82 48 49 A3 58 FF",
       readback_cause::none},
      {"the last cell",
       "P",
       {{935, 'Z'}},
       "0D 00 D0 FE FE FE FE FE FE FE B5 5A FF",
       readback_cause::none},
      {"no name, a cell at once", "", {{0, 'A'}}, "04 00 41 FF", readback_cause::none},
      {"no name, a blank first", "", {{1, 'A'}}, "05 00 81 41 FF", readback_cause::empty_name},
      {"0x80 in a named page", "N", {{0, 0x80}}, "05 00 CE 80 FF", readback_cause::none},
      {"0x80 in a nameless page", "", {{0, 0x80}}, "04 00 80 FF", readback_cause::empty_name},
      {"a run byte in a cell", "N", {{0, 0x81}}, "05 00 CE 81 FF", readback_cause::run_cell},
      {"an end byte in a cell", "N", {{5, 0xFF}}, "06 00 CE 85 FF FF", readback_cause::end_cell},
      {"bit 7 in the name", "\xC3x", {}, "05 00 C3 F8 FF", readback_cause::name_byte},
  };
  record_assembler a;
  for (const coded& c : cases) {
    SCOPED_TRACE(c.what);
    std::string cells(page_cells, ' ');
    for (const auto& [at, b] : c.cells) cells[static_cast<std::size_t>(at)] = static_cast<char>(b);
    const page_record made =
        encode_page(a, bytes_of(c.name), static_cast<int>(c.name.size()), bytes_of(cells));
    EXPECT_EQ(hex(record_of(a, made)), hex(testing::from_hex(c.record.c_str())));
    EXPECT_EQ(made.fault.cause, c.cause);
  }
}

TEST(EncodePage, CodesTheLargestPage) {
  const std::string name(max_name_bytes, 'N');
  const std::string cells(page_cells, '#');
  record_assembler a;
  const page_record made = encode_page(a, bytes_of(name), max_name_bytes, bytes_of(cells));
  EXPECT_EQ(made.length, max_record_bytes);
  EXPECT_EQ(hex(record_of(a, made).substr(0, 2)), "D4 03");
  EXPECT_EQ(made.fault.cause, readback_cause::none);
}

}  // namespace
}  // namespace vantlepack
