#include "encoding/source_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/page_source_generator.h"
#include "encoding/record_decoder.h"
#include "tests/memory_stream.h"
#include "tests/reference_model.h"

namespace vantlepack {
namespace {

using testing::encode_bytes;
using testing::from_hex;
using testing::hex;

// A record around `name_and_body`, its length field computed.
std::string record(const std::string& name_and_body) {
  const auto length = static_cast<unsigned>(name_and_body.size() + 3);
  return std::string{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)} +
         name_and_body + "\xFF";
}

const unsigned char* data_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string text_of(const source_writer& w) {
  return {reinterpret_cast<const char*>(w.text), static_cast<std::size_t>(w.size)};
}

// Decodes the record, which must be undamaged, and writes its page.
source_refusal write_source(const std::string& r, source_writer& w) {
  static decoded_page page;
  if (decode_record(data_of(r), static_cast<int>(r.size()), page) != record_damage::none) {
    ADD_FAILURE() << "damaged: " << hex(r);
  }
  return write_page_source(w, page, data_of(r), static_cast<int>(r.size()));
}

struct written {
  const char* what;
  std::string record;
  std::string text;
};

TEST(WritePageSource, WritesTextThatConvertsBack) {
  const std::string n40(40, 'N');
  const std::string n41(41, 'N');
  const std::vector<written> cases = {
      {"name only", from_hex("05 00 50 B1 FF"), "P1\n`\n"},
      {"runs across a row end", from_hex("09 00 C1 82 48 49 A3 58 FF"), "A\n  HI\nX\n`\n"},
      {"blank rows before the last", from_hex("07 00 D0 FE 9E 51 FF"), "P\n\n\n\n\nQ\n`\n"},
      {"full row, no blank after it", record("\xD0" + std::string(39, '#')),
       "P\n" + std::string(39, '#') + "\n`\n"},
      {"empty name", from_hex("05 00 41 42 FF"), "\nAB\n`\n"},
      {"0xFF as the name's last byte", from_hex("06 00 41 FF 42 FF"), "A\x7F\nB\n`\n"},
      {"backtick, tab, 0x80 and 0x7F in cells", record("\xC1X`\t\x80\x7F"), "A\nX`\t\x80\x7F\n`\n"},
      {"40-byte name", record(n40.substr(0, 39) + "\xCE" + "B"), n40 + "\nB\n`\n"},
      // A longest name fills its read, so its line feed would be an empty row.
      {"41-byte name", record(n40 + "\xCE" + "B"), n41 + "B\n`\n"},
      {"41-byte name, empty first row", record(n40 + "\xCE\xA7" + "B"), n41 + "\nB\n`\n"},
      {"41-byte name alone", record(n40 + "\xCE"), n41 + "`\n"},
      // A last name byte whose plain value would end the name, or make the
      // line a separator, is written with its mark.
      {"name ending in a blank", from_hex("05 00 41 A0 FF"), "A\xA0\n`\n"},
      {"name ending in CR", from_hex("05 00 41 8D FF"), "A\x8D\n`\n"},
      {"name ending in LF", from_hex("05 00 41 8A FF"), "A\x8A\n`\n"},
      {"name of a NUL", from_hex("04 00 80 FF"), "\x80\n`\n"},
      {"name of a backtick", from_hex("04 00 E0 FF"), "\xE0\n`\n"},
      {"name holding a backtick later", from_hex("05 00 41 E0 FF"), "A`\n`\n"},
  };
  static source_writer w;
  for (const written& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(write_source(c.record, w), source_refusal::none)
        << describe(write_source(c.record, w));
    EXPECT_EQ(hex(text_of(w)), hex(c.text));
    EXPECT_EQ(hex(encode_bytes(text_of(w)).records), hex(c.record));
  }
}

struct refused {
  const char* what;
  std::string record;
  source_refusal refusal;
  int at;
};

TEST(WritePageSource, RefusesRecordsNoSourceGives) {
  const std::string blank_row = "\xA7";  // 39 blanks
  const std::vector<refused> cases = {
      {"blank in the name", from_hex("06 00 41 20 C2 FF"), source_refusal::name_blank, 1},
      {"CR in the name", from_hex("05 00 0D C1 FF"), source_refusal::name_carriage_return, 0},
      {"LF in the name", from_hex("06 00 41 0A C1 FF"), source_refusal::name_line_feed, 1},
      {"NUL in the name", from_hex("05 00 00 C1 FF"), source_refusal::name_nul, 0},
      {"name beginning with a backtick", from_hex("05 00 60 C1 FF"), source_refusal::name_backtick,
       0},
      {"CR in a cell", from_hex("06 00 C1 42 0D FF"), source_refusal::cell_carriage_return, 1},
      {"LF in a cell", record("\xC1" + blank_row + "\x82\n"), source_refusal::cell_line_feed, 41},
      {"NUL in a cell", record(std::string("\xC1\0", 2)), source_refusal::cell_nul, 0},
      {"row 0 beginning with a backtick", from_hex("05 00 C1 60 FF"), source_refusal::row_backtick,
       0},
      {"row 1 beginning with a backtick", record("\xC1" + blank_row + "`"),
       source_refusal::row_backtick, 39},
      // The first row at fault is told, whichever its fault.
      {"CR in a row before a backtick row",
       record("\xC1"
              "A\r"
              "\xA5"
              "`"),
       source_refusal::cell_carriage_return, 1},
      {"backtick row before an LF",
       record("\xC1"
              "`"
              "\xA6"
              "A\n"),
       source_refusal::row_backtick, 0},
      {"blank literal", from_hex("07 00 C1 42 20 43 FF"), source_refusal::blank_literal, 4},
      {"only a run", from_hex("05 00 C1 81 FF"), source_refusal::runs_at_end, 3},
      {"runs after the last literal", from_hex("07 00 C1 42 FE 85 FF"), source_refusal::runs_at_end,
       4},
      {"two runs where one would do", from_hex("07 00 C1 81 81 42 FF"), source_refusal::runs_split,
       3},
      {"127 blanks as 81 FE", from_hex("07 00 C1 81 FE 42 FF"), source_refusal::runs_split, 3},
      {"128 blanks as FD 83", from_hex("07 00 C1 FD 83 42 FF"), source_refusal::runs_split, 3},
      {"split run after a literal", from_hex("08 00 C1 42 A0 82 43 FF"), source_refusal::runs_split,
       4},
      // 128 blanks as the converter splits them, 0xFE and 0x82, and then two
      // blanks split in two: the fault is the second run, not the first.
      {"split run after a longest one", from_hex("0A 00 C1 FE 82 42 81 81 43 FF"),
       source_refusal::runs_split, 6},
  };
  static source_writer w;
  for (const refused& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write_source(c.record, w), c.refusal) << describe(write_source(c.record, w));
    EXPECT_EQ(w.at, c.at);
    EXPECT_EQ(w.size, 0);
  }
}

// What writing every page of a record file gave: the text of the pages
// written, their records, and the refusals.
struct file_written {
  std::string text;
  std::string records_written;
  int pages = 0;
  std::vector<source_refusal> refusals;
};

// Writes the pages of `records` up to the end or the first damage.
file_written write_file(std::string records) {
  file_written out;
  records.push_back(' ');  // fmemopen wants a buffer, even for no records
  std::FILE* in = fmemopen(records.data(), records.size() - 1, "rb");
  if (in == nullptr) std::abort();
  static record_reader reader;
  static decoded_page page;
  static source_writer w;
  record_damage damage = record_damage::none;
  start_record_reader(reader, in);
  while (read_record(reader, page, damage) == read_result::page) {
    ++out.pages;
    const source_refusal r = write_page_source(w, page, reader.record, reader.size);
    if (r != source_refusal::none) {
      out.refusals.push_back(r);
      continue;
    }
    out.text += text_of(w);
    out.records_written.append(reinterpret_cast<const char*>(reader.record),
                               static_cast<std::size_t>(reader.size));
  }
  std::fclose(in);
  return out;
}

TEST(WritePageSource, RoundTripOfGeneratedSources) {
  for (const std::uint64_t seed : {1, 2, 3, 4}) {
    SCOPED_TRACE(seed);
    const std::string records =
        testing::model_encode(bench::make_page_source(seed, 100000)).records;
    const file_written out = write_file(records);
    EXPECT_GT(out.pages, 50);
    // Plain text with a name on every page: every page can be written.
    EXPECT_TRUE(out.refusals.empty());
    EXPECT_EQ(out.records_written, records);
    EXPECT_EQ(encode_bytes(out.text).records, records);
  }
}

// Sources of the bytes that matter to the reader and the records: blanks in
// short and long stretches, line ends, separators and, more rarely, the bytes
// that cut a name or a row, and bytes with bit 7 set, which read back as name
// ends, runs and end bytes.
std::string random_source(std::mt19937& random) {
  static const char* const common[] = {"A",  "B",  "ab", "`",    " ",  " ",
                                       "\n", "\n", "\n", "\r\n", "`\n"};
  static const char rare[] = {'\r', '\0', '\t', '`', '\x80', '\xA0', '\xC1', '\xFE', '\xFF'};
  const auto pick = [&random](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  std::string source;
  const int n = pick(600);
  for (int i = 0; i < n; ++i) {
    const int kind = pick(100);
    if (kind < 3) {
      source.push_back(rare[pick(sizeof rare)]);
    } else if (kind < 8) {
      source.append(static_cast<std::size_t>(pick(300)) + 2, ' ');
    } else if (kind < 10) {
      source.append(static_cast<std::size_t>(pick(30)) + 2, '\n');
    } else {
      source += common[pick(sizeof common / sizeof common[0])];
    }
  }
  return source;
}

TEST(WritePageSource, RoundTripOfRandomSources) {
  std::mt19937 random(9);
  int pages = 0;
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string source = random_source(random);
    const file_written out = write_file(testing::model_encode(source).records);
    pages += out.pages;
    refused += static_cast<int>(out.refusals.size());
    for (const source_refusal r : out.refusals) {
      // Every refusal has a reason of its own: the text never fails the
      // check of its record.
      EXPECT_NE(r, source_refusal::converts_otherwise) << hex(source);
    }
    ASSERT_EQ(hex(encode_bytes(out.text).records), hex(out.records_written)) << hex(source);
  }
  // Both paths are taken often.
  EXPECT_GT(refused, 500);
  EXPECT_GT(pages - refused, 5000);
}

// The reason, place and text that write_page_source gives a record, against
// those of coding the page again, over the records of random sources, the
// same with bytes flipped, and records made of the bytes that matter.
TEST(WritePageSource, TellsWhatCodingThePageAgainTells) {
  std::mt19937 random(27);
  const auto pick = [&random](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  static decoded_page page;
  static source_writer fast;
  static source_writer model;
  int compared = 0;
  int reasons[static_cast<int>(source_refusal::converts_otherwise) + 1] = {};
  const auto compare = [&](const std::string& r) {
    const auto* bytes = data_of(r);
    const int size = static_cast<int>(r.size());
    if (size < 4 || decode_record(bytes, size, page) != record_damage::none) return;
    const int length = bytes[0] | (bytes[1] << 8);
    if (length != size) return;
    const source_refusal got = write_page_source(fast, page, bytes, size);
    const source_refusal expected = write_page_source_by_coding(model, page, bytes, size);
    ++compared;
    ++reasons[static_cast<int>(expected)];
    ASSERT_EQ(describe(got), describe(expected)) << hex(r);
    ASSERT_EQ(fast.at, model.at) << hex(r);
    ASSERT_EQ(text_of(fast), text_of(model)) << hex(r);
  };
  // Records of random sources, whole and with bytes flipped.
  for (int i = 0; i < 1500; ++i) {
    const std::string records = testing::model_encode(random_source(random)).records;
    for (std::size_t at = 0; at + 2 <= records.size();) {
      const auto length =
          static_cast<std::size_t>(static_cast<unsigned char>(records[at]) |
                                   (static_cast<unsigned char>(records[at + 1]) << 8));
      if (length < 4 || at + length > records.size()) break;
      std::string r = records.substr(at, length);
      compare(r);
      for (int flips = 0; flips < 3 && length > 5; ++flips) {
        r[2 + static_cast<std::size_t>(pick(static_cast<int>(length) - 3))] =
            static_cast<char>(pick(256));
        compare(r);
      }
      if (::testing::Test::HasFatalFailure()) return;
      at += length;
    }
  }
  // Records of the bytes that the reasons turn on, in a body of any length.
  static const unsigned char alphabet[] = {0x00, '\n', '\r', ' ',  '`',  'a',  'b',  0x7F,
                                           0x80, 0x81, 0x82, 0xA6, 0xFD, 0xFE, 0xBF, 0xC0};
  for (int i = 0; i < 200000; ++i) {
    std::string name_and_body;
    const int name = pick(4) == 0 ? 0 : pick(41) + 1;
    for (int k = 0; k + 1 < name; ++k) {
      name_and_body.push_back(static_cast<char>(pick(8) == 0 ? alphabet[pick(5)] : 'a' + pick(3)));
    }
    if (name > 0) name_and_body.push_back(static_cast<char>(0x80 | alphabet[pick(16)]));
    const int body = pick(4) == 0 ? pick(900) : pick(60);
    for (int k = 0; k < body; ++k) {
      name_and_body.push_back(static_cast<char>(pick(6) == 0 ? alphabet[pick(16)] : 'c' + pick(3)));
    }
    compare(record(name_and_body));
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(compared, 150000);
  // Every reason but the one that never comes is met.
  for (int r = 0; r < static_cast<int>(source_refusal::converts_otherwise); ++r) {
    EXPECT_GT(reasons[r], 0) << describe(static_cast<source_refusal>(r));
  }
}

}  // namespace
}  // namespace vantlepack
