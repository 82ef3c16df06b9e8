#include "encoding/record_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/memory_stream.h"

namespace vantlepack {
namespace {

using testing::from_hex;
using testing::hex;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A record around `name_and_body`, its length field computed.
std::string record(const std::string& name_and_body) {
  const auto length = static_cast<unsigned>(name_and_body.size() + 3);
  return std::string{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)} +
         name_and_body + "\xFF";
}

std::string name_of(const decoded_page& p) {
  return {reinterpret_cast<const char*>(p.name), static_cast<std::size_t>(p.name_size)};
}

// The cells written, with the blanks that follow the last literal cut.
std::string cells_of(const decoded_page& p) {
  return {reinterpret_cast<const char*>(p.cells), static_cast<std::size_t>(p.cells_written)};
}

record_damage decode(const std::string& r, decoded_page& page) {
  return decode_record(reinterpret_cast<const unsigned char*>(r.data()), static_cast<int>(r.size()),
                       page);
}

struct decoding {
  const char* what;
  std::string record;
  std::string name;
  std::string cells;
};

TEST(DecodeRecord, NamesAndCells) {
  const std::string row_of_a = std::string(39, 'A');
  const std::vector<decoding> cases = {
      {"name only", from_hex("05 00 50 B1 FF"), "P1", ""},
      {"runs across a row end", from_hex("09 00 C1 82 48 49 A3 58 FF"), "A",
       "  HI" + std::string(35, ' ') + "X"},
      {"runs of 126 and more", from_hex("07 00 D0 FE 9E 51 FF"), "P", std::string(156, ' ') + "Q"},
      // The first marked byte ends the name, even the end byte's value.
      {"0xFF ends the name", from_hex("06 00 41 FF 42 FF"), "A\x7F", "B"},
      {"no marked byte: empty name", from_hex("05 00 41 42 FF"), "", "AB"},
      // The end byte itself is never the name's last byte.
      {"end byte is not a name", from_hex("04 00 41 FF"), "", "A"},
      {"0x80 is a literal", from_hex("07 00 C1 80 00 09 FF"), "A", std::string("\x80\0\t", 3)},
      {"a blank literal is a blank cell", from_hex("06 00 C1 20 42 FF"), "A", " B"},
      {"longest name", record(std::string(40, 'N') + "\xCE" + "B"), std::string(41, 'N'), "B"},
      // A marked byte at offset 43 is past any name: a run of 65 blanks.
      {"past the longest name", record(std::string(41, 'A') + "\xC1" + "B"), "",
       std::string(41, 'A') + std::string(65, ' ') + "B"},
      {"every cell", record("\xD0" + repeat(row_of_a, 24)), "P", repeat(row_of_a, 24)},
      {"blanks up to the last cell", record("\xD0" + repeat("\xFE", 7) + "\xB5" + "Z"), "P",
       std::string(935, ' ') + "Z"},
      {"runs after the last literal", record("\xD0Z\x85"), "P", "Z"},
  };
  for (const decoding& c : cases) {
    SCOPED_TRACE(c.what);
    decoded_page page;
    ASSERT_EQ(decode(c.record, page), record_damage::none);
    EXPECT_EQ(name_of(page), c.name);
    EXPECT_EQ(hex(cells_of(page)), hex(c.cells));
    for (int i = page.cells_written; i < page_cells; ++i) ASSERT_EQ(page.cells[i], ' ') << i;
  }
}

// A record decoded where nothing past it may be read, as the library's
// callers give it, decodes as it does with room to read past it: bodies of
// long stretches of literals and single blanks, ending anywhere within the
// last bytes that are copied for that, and bodies with damage in them. The
// record lies in a buffer of its own length, so that a read past it shows
// in a sanitized build.
TEST(DecodeRecord, ReadsNothingPastTheRecordAndDecodesAsWithRoomPastIt) {
  std::uint64_t state = 99;
  const auto next = [&state](int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(n));
  };
  for (int round = 0; round < 20000; ++round) {
    std::string body = round % 3 == 0 ? "" : "P\xB1";
    int cells = 0;
    const int longest = 1 + next(round % 2 == 0 ? 300 : 40);
    while (static_cast<int>(body.size()) < 976 && cells < 936 && next(8) != 0) {
      const int stretch = next(longest);
      for (int i = 0; i < stretch && static_cast<int>(body.size()) < 976; ++i) {
        body += next(6) == 0 ? '\x81' : static_cast<char>('!' + next(94));
        ++cells;
      }
      // Now and then damage: an end byte, or more cells than a page has.
      const int run = next(400) == 0 ? 0x7F : 2 + next(125);
      if (next(4) != 0 && static_cast<int>(body.size()) < 976) {
        body += static_cast<char>(0x80 + run);
        cells += run;
      }
    }
    const std::string r = record(body);
    std::vector<unsigned char> exact(r.begin(), r.end());
    std::vector<unsigned char> roomy(r.begin(), r.end());
    roomy.resize(r.size() + 64, 0);
    decoded_page a;
    decoded_page b;
    const int size = static_cast<int>(r.size());
    const record_damage da = decode_record(exact.data(), size, a);
    const record_damage db = decode_record(roomy.data(), size, size + 64, b);
    ASSERT_EQ(da, db) << round << ": " << hex(r);
    if (da != record_damage::none) {
      ASSERT_EQ(a.fault_at, b.fault_at) << round;
      continue;
    }
    ASSERT_EQ(name_of(a), name_of(b)) << round;
    ASSERT_EQ(a.cells_written, b.cells_written) << round;
    ASSERT_EQ(hex(std::string(reinterpret_cast<const char*>(a.cells), page_cells)),
              hex(std::string(reinterpret_cast<const char*>(b.cells), page_cells)))
        << round << ": " << hex(r);
  }
}

// A record file in a stream that cannot seek, as standard input may be.
std::FILE* pipe_with(const std::string& bytes) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  // Small enough for the pipe's buffer, so no reader need wait.
  if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  close(fds[1]);
  return fdopen(fds[0], "rb");
}

// What reading a whole file gave: each page's name, and each damaged record
// as "DAMAGE at OFFSET:FAULT", in order.
struct file_read {
  std::vector<std::string> records;
  read_result last;  // end, broken or failed
};

std::string damage_name(record_damage d) {
  switch (d) {
    case record_damage::length_below_minimum:
      return "below 4";
    case record_damage::length_above_maximum:
      return "above 980";
    case record_damage::past_end_of_file:
      return "past the end";
    case record_damage::no_end_byte:
      return "no end byte";
    case record_damage::end_byte_in_body:
      return "end byte in the body";
    case record_damage::too_many_cells:
      return "too many cells";
    case record_damage::none:
      break;
  }
  return "none";
}

file_read read_whole(std::FILE* in) {
  static record_reader reader;
  static decoded_page page;
  start_record_reader(reader, in);
  file_read out;
  record_damage damage = record_damage::none;
  for (;;) {
    out.last = read_record(reader, page, damage);
    if (out.last == read_result::page) {
      EXPECT_EQ(damage, record_damage::none);
      out.records.push_back(name_of(page));
      continue;
    }
    if (out.last != read_result::damaged && out.last != read_result::broken) return out;
    EXPECT_EQ(frame_is_sound(damage), out.last == read_result::damaged);
    EXPECT_STRNE(describe(damage), describe(record_damage::none));
    out.records.push_back(damage_name(damage) + " at " + std::to_string(reader.offset) + ":" +
                          std::to_string(page.fault_at));
    if (out.last == read_result::broken) return out;
  }
}

struct file_reading {
  const char* what;
  std::string file;
  std::vector<std::string> records;  // as file_read has them
  read_result last;
};

// A damaged record whose frame is sound is skipped, and the reading goes on
// after it; a broken frame ends the file.
TEST(ReadRecord, DamagedFiles) {
  const std::string p1 = from_hex("05 00 50 B1 FF");
  const std::string p2 = from_hex("05 00 50 B2 FF");
  const auto broken = read_result::broken;
  const auto end = read_result::end;
  const std::vector<file_reading> cases = {
      {"empty file", "", {}, end},
      {"two pages", p1 + p2, {"P1", "P2"}, end},
      {"length 3", p1 + from_hex("03 00 C1 FF") + p2, {"P1", "below 4 at 5:0"}, broken},
      {"length 0", from_hex("00 00") + p1, {"below 4 at 0:0"}, broken},
      {"length 981",
       p1 + p2 + from_hex("D5 03") + std::string(979, 'A') + p1,
       {"P1", "P2", "above 980 at 10:0"},
       broken},
      {"length 65535", from_hex("FF FF FF"), {"above 980 at 0:0"}, broken},
      {"cut short", p1 + from_hex("0A 00 C1 42"), {"P1", "past the end at 5:0"}, broken},
      {"one byte left", p1 + from_hex("05"), {"P1", "past the end at 5:0"}, broken},
      {"no end byte",
       p1 + from_hex("06 00 C1 42 43 44") + p2,
       {"P1", "no end byte at 5:5"},
       broken},
      {"end byte in the body",
       from_hex("07 00 C1 42 FF 43 FF") + p2,
       {"end byte in the body at 0:4", "P2"},
       end},
      {"one cell too many",
       p1 + record("\xD0" + std::string(937, 'A')) + p2,
       {"P1", "too many cells at 5:939", "P2"},
       end},
      {"a run past the last cell",
       record("\xD0" + repeat("\xFE", 7) + "\xB7" + "Z"),
       {"too many cells at 0:10"},
       end},
      {"a literal after 936 blanks",
       record("\xD0" + repeat("\xFE", 7) + "\xB6" + "Z"),
       {"too many cells at 0:11"},
       end},
      {"sound damage, then a broken frame",
       from_hex("06 00 C1 FF 42 FF 06 00 C2 FF 43 FF") + p1 + from_hex("02 00"),
       {"end byte in the body at 0:3", "end byte in the body at 6:3", "P1", "below 4 at 17:0"},
       broken},
  };
  for (const file_reading& c : cases) {
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (piped ? ", piped" : ""));
      std::string copy = c.file + " ";  // fmemopen wants a buffer, even for an empty file
      std::FILE* in = piped ? pipe_with(c.file) : fmemopen(copy.data(), c.file.size(), "rb");
      ASSERT_NE(in, nullptr);
      const file_read got = read_whole(in);
      std::fclose(in);
      EXPECT_EQ(got.records, c.records);
      EXPECT_EQ(got.last, c.last);
    }
  }
}

// Whether the first 64 bytes of a file that breaks at offset 0, or all of
// it when it is shorter, are the bytes of a text.
TEST(ReadRecord, TellsAFileThatStartsAsText) {
  struct text_case {
    const char* what;
    std::string file;
    bool text;
  };
  const std::string line = "P1 title\n\tABCD\r\n";  // 16 bytes
  const std::vector<text_case> cases = {
      {"a short source", "P1\nAB\n", true},
      {"a single byte", "P", true},
      {"64 bytes of text, and then any", repeat(line, 4) + "\xFF", true},
      {"a byte with bit 7 set as the 64th", repeat(line, 3) + std::string(15, 'x') + "\xC3", false},
      {"the ends of printable ASCII, a blank and a tilde", "P~ ~\n", true},
      {"a DEL", "P1\n\x7F\n", false},
      {"the control byte below the blank", "P1\n\x1F\n", false},
      {"a control byte", "P1\n\x01\n", false},
      {"a NUL", std::string("P1\n\0\n", 5), false},
      {"a length out of range", from_hex("FF 03 41"), false},
      {"a record cut short", from_hex("0A 00 C1 42"), false},
      {"no end byte", from_hex("06 00 C1 42 43 44"), false},
  };
  for (const text_case& c : cases) {
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (piped ? ", piped" : ""));
      std::string copy = c.file;
      std::FILE* in = piped ? pipe_with(c.file) : fmemopen(copy.data(), copy.size(), "rb");
      ASSERT_NE(in, nullptr);
      static record_reader reader;
      static decoded_page page;
      record_damage damage = record_damage::none;
      start_record_reader(reader, in);
      ASSERT_EQ(read_record(reader, page, damage), read_result::broken);
      EXPECT_EQ(starts_as_text(reader), c.text);
      std::fclose(in);
    }
  }
}

TEST(ReadRecord, ReportsTheLengthRead) {
  const std::string file = from_hex("05 00 50 B1 FF 02 00");
  std::string copy = file;
  std::FILE* in = fmemopen(copy.data(), copy.size(), "rb");
  ASSERT_NE(in, nullptr);
  static record_reader reader;
  static decoded_page page;
  record_damage damage = record_damage::none;
  start_record_reader(reader, in);
  ASSERT_EQ(read_record(reader, page, damage), read_result::page);
  EXPECT_EQ(reader.length, 5);
  EXPECT_EQ(reader.size, 5);
  ASSERT_EQ(read_record(reader, page, damage), read_result::broken);
  EXPECT_EQ(reader.length, 2);
  EXPECT_EQ(reader.offset, 5);
  std::fclose(in);
}

TEST(ReadRecord, FailedRead) {
  // A stream open for writing only fails every read.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::FILE* in = fdopen(dup(fileno(out)), "wb");
  ASSERT_NE(in, nullptr);
  static record_reader reader;
  static decoded_page page;
  record_damage damage = record_damage::none;
  start_record_reader(reader, in);
  EXPECT_EQ(read_record(reader, page, damage), read_result::failed);
  std::fclose(in);
  std::fclose(out);
}

}  // namespace
}  // namespace vantlepack
