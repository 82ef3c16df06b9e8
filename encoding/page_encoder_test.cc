/*
 * Checks the encoder's records, messages and status against expected results written out by hand.
 * One table pairs short sources with the exact record bytes and messages they must give, and the
 * same table is run through the reference model, so a mistake that the encoder and the model share
 * still shows up. The remaining tests feed the encoder streams that fail on reading or writing,
 * and check which status comes back and what was already put out by then.
 */
#include "encoding/page_encoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/memory_stream.h"
#include "tests/reference_model.h"

namespace vantlepack {
namespace {

using testing::encode_bytes;
using testing::encoded;
using testing::hex;

// The bytes written in hexadecimal pairs: bytes("05 00 FF").
std::string bytes(const char* text) {
  // Space and the terminating NUL take the same branch, so the last pair is flushed before the
  // return. Input is not validated: anything but hex digits and single-byte groups gives a
  // meaningless value.
  std::string out;
  unsigned value = 0;
  int digits = 0;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      // Without the digit count, two spaces in a row or an empty text would add a zero byte.
      if (digits > 0) out.push_back(static_cast<char>(value));
      value = 0;
      digits = 0;
      if (*p == '\0') return out;
      continue;
    }
    // Setting bit 5 folds upper case to lower, so "FF" gives 15, then 15 * 16 + 15 = 255.
    value = value * 16 + static_cast<unsigned>(*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
    ++digits;
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Takes the name as plain text. In a record the name's last byte has bit 7 set (the "1" of P1 is
// B1), but the message shows it unmarked.
std::string page_message(const std::string& name) { return "Vantle Page: " + name + ".\n"; }
// Expected once for each dropped row, not once a page: 26 rows give it twice.
const std::string too_many = "Too many lines, ignored.\n";

// One row of the table.
struct conversion {
  // Printed with a failure to tell which row it was, and never compared.
  const char* what;
  // A std::string, as some sources hold NUL bytes; those are built with an explicit length, since
  // a plain literal would end at the first NUL.
  std::string source;
  std::string records;
  // The whole text expected on the message stream, in order.
  std::string messages;
};

// Expected records are a two-byte length, low byte first, that counts the whole record, then the
// name with bit 7 set on its last byte, the body and FF. For P1 alone that is 2 + 2 + 1 = 5 bytes:
// 05 00 50 B1 FF. In the body, n blanks are the byte 80 + n in hexadecimal, up to 126 a byte, so
// 156 blanks are FE 9E (126 + 30). Blanks still pending when the page ends are not written.
std::vector<conversion> conversions() {
  // 50 bytes, more than the 41 that one read of a line takes.
  const std::string digits = repeat("0123456789", 5);
  const std::string digits39 = digits.substr(0, 39);
  std::string letters_26;  // rows A to Z, one letter each
  std::string letters_24_body;
  for (char c = 'A'; c <= 'Z'; ++c) {
    letters_26 += std::string(1, c) + "\n";
    if (c > 'X') continue;
    // The 38 blanks that fill up the row before: 0x80 + 38 = 0xA6. The first row has none before
    // it, and Y and Z are past the 24th row, so they stay in the source only.
    if (c > 'A') letters_24_body += "\xA6";
    letters_24_body += c;
  }
  // Exactly 41 bytes, the longest name; its last, "o" (6F), becomes EF when marked.
  const std::string name41 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmno";
  const std::string marked41 = name41.substr(0, 40) + "\xEF";

  return {
      {"a page without body lines", "P1\n", bytes("05 00 50 B1 FF"), page_message("P1")},
      {"blanks that end a row and begin the next form one stretch", "A\n  HI\nX\n",
       bytes("09 00 C1 82 48 49 A3 58 FF"), page_message("A")},
      {"156 blanks take two run bytes", "P\n\n\n\n\nQ\n", bytes("07 00 D0 FE 9E 51 FF"),
       page_message("P")},
      {"38 blanks then a letter", "P\n" + std::string(38, ' ') + "Q\n", bytes("06 00 D0 A6 51 FF"),
       page_message("P")},
      {"rows of blanks alone are never written", "NM\n   \n\n      \n", bytes("05 00 4E CD FF"),
       page_message("NM")},
      {"the largest record", name41 + repeat(std::string(39, 'x') + "\n", 24),
       bytes("D4 03") + marked41 + std::string(936, 'x') + bytes("FF"), page_message(name41)},
      {"names of 16 and 17 bytes, on either side of a short name's copy",
       "ABCDEFGHIJKLMNOP title\nx\n`\nABCDEFGHIJKLMNOPQ title\ny\n",
       bytes("14 00") + "ABCDEFGHIJKLMNO\xD0x" + bytes("FF 15 00") + "ABCDEFGHIJKLMNOP\xD1y" +
           bytes("FF"),
       page_message("ABCDEFGHIJKLMNOP") + page_message("ABCDEFGHIJKLMNOPQ")},
      {"an empty source", "", "", ""},
      {"separators alone write nothing", "`\n``\n`rest\n", "", ""},
      {"the last page needs no separator", "P1\nAB", bytes("07 00 50 B1 41 42 FF"),
       page_message("P1")},
      {"rows of one and two cells, and of three at the end without a line feed",
       "P1\nA\n`\nP2\nAB\n`\nP3\nABC",
       bytes("06 00 50 B1 41 FF 07 00 50 B2 41 42 FF") + bytes("08 00 50 B3 41 42 43 FF"),
       page_message("P1") + page_message("P2") + page_message("P3")},
      {"a separator after the last page changes nothing", "P1\nAB\n`\n",
       bytes("07 00 50 B1 41 42 FF"), page_message("P1")},
      {"the name ends at the first space", "N1 title words\nAB\n", bytes("07 00 4E B1 41 42 FF"),
       page_message("N1")},
      {"two pages among surplus separators", "`\nN1 title words\nAB\n`\n`\nN2\n\n\n C\n",
       bytes("07 00 4E B1 41 42 FF 07 00 4E B2 CF 43 FF"), page_message("N1") + page_message("N2")},
      {"an empty body line is a blank row", "P\n\nQ\n", bytes("06 00 D0 A7 51 FF"),
       page_message("P")},
      {"rows after the 24th are dropped", "P\n" + letters_26,
       bytes("33 00 D0") + letters_24_body + bytes("FF"), page_message("P") + too_many + too_many},
      {"a 50-byte line is two reads; its 40th and 41st bytes are lost", "P\n" + digits + "\n",
       bytes("34 00 D0") + digits39 + digits.substr(41) + bytes("FF"), page_message("P")},
      {"a name line over 41 bytes goes on as the first row", name41 + "XYZ\n",
       bytes("2F 00") + marked41 + "XYZ" + bytes("FF"), page_message(name41)},
      {"40 bytes and CR LF leave a lone line feed: an extra blank row",
       "P\n" + digits.substr(0, 40) + "\r\nQ\n", bytes("2D 00 D0") + digits39 + bytes("A7 51 FF"),
       page_message("P")},
      {"41 bytes and LF do the same", "P\n" + digits.substr(0, 41) + "\nQ\n",
       bytes("2D 00 D0") + digits39 + bytes("A7 51 FF"), page_message("P")},
      {"CR LF line ends", "N1 t\r\nAB\r\n  C\r\n`\r\nN2\r\n",
       bytes("09 00 4E B1 41 42 A7 43 FF 05 00 4E B2 FF"), page_message("N1") + page_message("N2")},
      {"LF line ends give the same records", "N1 t\nAB\n  C\n`\nN2\n",
       bytes("09 00 4E B1 41 42 A7 43 FF 05 00 4E B2 FF"), page_message("N1") + page_message("N2")},
      {"a NUL ends the text of a row", std::string("P\nAB\0CD\nE\n", 10),
       bytes("08 00 D0 41 42 A5 45 FF"), page_message("P")},
      {"a NUL ends a name", std::string("N\0X\nA\n", 6), bytes("05 00 CE 41 FF"),
       page_message("N")},
      {"a row that begins with NUL is blank", std::string("P\n\0AB\nC\n", 8),
       bytes("06 00 D0 A7 43 FF"), page_message("P")},
      {"a lone CR ends the text of a row", "P\nAB\rCD\nE\n", bytes("08 00 D0 41 42 A5 45 FF"),
       page_message("P")},
      {"a name line that begins with a space gives an empty name", " title\nX\n",
       bytes("04 00 58 FF"), page_message("")},
      {"a separator does not end a page whose record is still empty", "\n\n`\n\nX\n",
       bytes("05 00 A7 58 FF"), page_message("")},
      {"rows go on counting across such a separator", std::string(25, '\n') + "`\nX\n", "",
       page_message("") + too_many},
      {"a continuation read that begins with a backtick is a separator",
       "P\n" + std::string(41, 'A') + "`B\nC\n",
       bytes("2B 00 D0") + std::string(39, 'A') + bytes("FF 04 00 C3 FF"),
       page_message("P") + page_message("C")},
      {"the tail of a long separator is the next name line",
       std::string("`").append(50, 'Q') + "\nB\n",
       bytes("0E 00") + std::string(9, 'Q') + bytes("D1 42 FF"),
       page_message(std::string(10, 'Q'))},
      {"a separator drops the blanks that end a page", "P\nA  \n`\nQ\n B\n",
       bytes("05 00 D0 41 FF 06 00 D1 81 42 FF"), page_message("P") + page_message("Q")},
      {"high bytes and control bytes are literals", "P\n\xFF\x81\t\x01 Z\n",
       bytes("0A 00 D0 FF 81 09 01 81 5A FF"), page_message("P")},
  };
}

// Expectations rather than assertions, so that one wrong row does not hide those after it. Records
// are compared as hexadecimal to keep a failure readable.
TEST(EncodePages, ConvertsEachSourceToItsRecordsAndMessages) {
  for (const conversion& c : conversions()) {
    const encoded result = encode_bytes(c.source);
    EXPECT_EQ(result.status, encode_status::ok) << c.what;
    EXPECT_EQ(hex(result.records), hex(c.records)) << c.what;
    EXPECT_EQ(result.messages, c.messages) << c.what;
    // The plain model that other tests trust must agree as well.
    const testing::model_output model = testing::model_encode(c.source);
    EXPECT_EQ(hex(model.records), hex(c.records)) << c.what;
    EXPECT_EQ(model.messages, c.messages) << c.what;
  }
}

// A stream that gives the text at *rest and then fails every read.
std::FILE* failing_source(const char** rest) {
  // The callbacks left null give a stream that cannot seek and whose closing does nothing to the
  // cookie.
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
    // A reference to the caller's pointer, so the advance below lasts from one call to the next.
    // That pointer, and the text, must therefore outlive the stream.
    const char*& text = *static_cast<const char**>(cookie);
    // -1 is a read error; 0 would be an ordinary end of file, and the tests would no longer reach
    // the failure path.
    if (*text == '\0') return -1;
    std::size_t n = 0;
    for (; n < size && text[n] != '\0'; ++n) buffer[n] = text[n];
    text += n;
    return static_cast<ssize_t>(n);
  };
  return fopencookie(rest, "rb", io);
}

TEST(EncodePages, StopsAtAReadError) {
  const char* text = "P1\nAB\n`\nP2\nCD\n";
  std::FILE* in = failing_source(&text);
  testing::output_capture out;
  testing::output_capture messages;
  ASSERT_TRUE(in != nullptr && open_capture(out) && open_capture(messages));
  EXPECT_EQ(encode_pages(in, out.file, messages.file), encode_status::read_failed);
  std::fclose(in);
  // The page closed before the failure was written; the open one is not.
  EXPECT_EQ(hex(close_capture(out)), "07 00 50 B1 41 42 FF");
  // P2 is announced although its record is never written: its name had been read before the
  // failure.
  EXPECT_EQ(close_capture(messages), page_message("P1") + page_message("P2"));
}

TEST(EncodePages, ReportsAWriteErrorAfterConvertingEverything) {
  // 10000 records of 43 bytes (2 + 1 + 39 + 1), so that writing fails while many pages are still
  // to be converted.
  const std::string source = repeat("P\n" + std::string(39, 'x') + "\n`\n", 10000);
  // fmemopen wants a writable buffer, and uses this one in place, so it must stay alive until the
  // stream is closed.
  std::string copy = source;
  std::FILE* in = fmemopen(copy.data(), copy.size(), "rb");
  // On Linux, every write to this device fails for lack of space.
  std::FILE* full = std::fopen("/dev/full", "wb");
  testing::output_capture messages;
  ASSERT_TRUE(in != nullptr && full != nullptr && open_capture(messages));
  EXPECT_EQ(encode_pages(in, full, messages.file), encode_status::write_failed);
  // Has to be asked before the stream is closed.
  EXPECT_TRUE(std::feof(in)) << "a failed write does not end the conversion";
  std::fclose(in);
  std::fclose(full);
  EXPECT_EQ(close_capture(messages), repeat(page_message("P"), 10000));
}

TEST(EncodePages, ReportsTheFirstOfAWriteAndAReadError) {
  // Unbuffered, the first record already fails, long before the reads do.
  const std::string pages = repeat("P\n" + std::string(39, 'x') + "\n`\n", 200);
  const char* text = pages.c_str();
  std::FILE* in = failing_source(&text);
  std::FILE* full = std::fopen("/dev/full", "wb");
  testing::output_capture messages;
  ASSERT_TRUE(in != nullptr && full != nullptr && open_capture(messages));
  // Must come before any other operation on the stream.
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(encode_pages(in, full, messages.file), encode_status::write_failed);
  std::fclose(in);
  std::fclose(full);
  // Closed without a comparison, as only the status matters here.
  close_capture(messages);
}

}  // namespace
}  // namespace vantlepack
