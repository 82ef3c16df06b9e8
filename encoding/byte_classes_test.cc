// Every form of every kernel against a plain model of its rule, byte by
// byte: each of the 256 byte values at each position of a block, over
// backgrounds of the bytes that the rules turn on, and random blocks. The
// forms are called by name, so that every form that this build and machine
// have is held to the rule whatever path the program was started on.
#include "encoding/byte_classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vantlepack {
namespace {

// Room for a block and the whole steps that a kernel reads past it.
constexpr int block_bytes = 128;
// The 128 bytes past the block are filled like the rest, so a kernel that reads beyond its n reads
// defined bytes. The longest sweep below, 129 positions, also stays inside the 256.
constexpr int buffer_bytes = block_bytes + 128;

// Calls check(form) for each form of the kernels that this build and
// machine have, form being a vector_path_constant.
template <typename Check>
void for_each_form(const Check& check) {
// The constexpr test drops a form that this build lacks before check is instantiated for it, so
// its kernels need not exist. The run-time test then keeps a compiled form from running on a
// processor without its instructions. The trace lasts as long as the inner block and puts the
// form's name on failures raised in check.
#define VANTLEPACK_CHECK_FORM(name)                        \
  if constexpr (compiled_vector_path(vector_path::name)) { \
    if (has_vector_path(vector_path::name)) {              \
      SCOPED_TRACE(vector_path_name(vector_path::name));   \
      check(vector_path_constant<vector_path::name>{});    \
    }                                                      \
  }
  VANTLEPACK_VECTOR_PATHS(VANTLEPACK_CHECK_FORM)
#undef VANTLEPACK_CHECK_FORM
}

std::string hex(const unsigned char* bytes, int n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < n; ++i) {
    // High half first: 0xDF gives 13 and then 15, printed as "DF ".
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
    s += ' ';
  }
  return s;
}

// Calls check(block), a buffer of buffer_bytes, which returns an
// AssertionResult, for each byte value at each of the first `positions`
// bytes over each background, and then for random blocks; stops at the
// first failure, which it reports with the block.
template <typename Check>
void over_blocks(int positions, const Check& check) {
  // The bytes that the rules tell apart, and their neighbours, where a
  // carry between the bytes of a word would show.
  static constexpr unsigned char alphabet[] = {0x00, 0x09, 0x0A, 0x0D, 0x1F, 0x20, 0x21, 0x5F,
                                               0x7E, 0x7F, 0x80, 0x81, 0x82, 0xDF, 0xFE, 0xFF};
  unsigned char block[buffer_bytes];
  // ADD_FAILURE records the failure but does not leave the function, so the true returned here is
  // what makes the loops below stop. That ends this sweep alone: the caller goes on to its next
  // length or form.
  const auto failed = [&](const ::testing::AssertionResult& r) {
    if (r) return false;
    ADD_FAILURE() << r.message() << "\nblock: " << hex(block, block_bytes);
    return true;
  };
  // The characters are turned to int because a braced list in a range-for must have one element
  // type.
  for (const int background : {int{'a'}, int{' '}, 0x81, 0xFF}) {
    std::memset(block, background, sizeof block);
    for (int at = 0; at < positions; ++at) {
      for (int value = 0; value < 256; ++value) {
        block[at] = static_cast<unsigned char>(value);
        if (failed(check(block))) return;
      }
      // The background goes back before the next position, so that a block of this part differs
      // from its background in one byte at most, and a failure points at that byte.
      block[at] = static_cast<unsigned char>(background);
    }
  }
  // A fixed seed gives the same blocks in each run, so a failure can be repeated.
  std::uint64_t state = 12345;
  for (int round = 0; round < 4000; ++round) {
    for (unsigned char& b : block) {
      // The product wraps modulo 2^64 as unsigned arithmetic does. The bytes come from the top of
      // the state because the low bits of such a generator repeat after short periods; the top
      // four bits give 0 to 15, an index into the 16 bytes of the alphabet.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // Half the rounds of the alphabet alone, half of any byte.
      b = round % 2 == 0 ? alphabet[state >> 60] : static_cast<unsigned char>(state >> 56);
    }
    if (failed(check(block))) return;
  }
}

::testing::AssertionResult same_bytes(const unsigned char* got, const unsigned char* expected,
                                      int n, const char* what) {
  for (int i = 0; i < n; ++i) {
    if (got[i] != expected[i]) {
      // The bytes are widened to int so that the stream prints them as numbers and not as
      // characters. The loop runs upwards, so the byte named is the first that differs.
      return ::testing::AssertionFailure()
             << what << ": byte " << i << " is " << int{got[i]} << ", not " << int{expected[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_mask(std::uint64_t got, std::uint64_t expected, const char* what) {
  if (got == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << what << ": mask " << std::hex << got << ", not " << expected;
}

TEST(Kernels, ClassifyABlock) {
  for_each_form([](auto form) {
    over_blocks(block_bytes, [](const unsigned char* block) {
      constexpr std::size_t chunks = block_bytes / class_chunk_bytes;
      // One bit for each byte of the block, 16 bytes a mask. The order is that of the summary's
      // outputs: line feeds, blanks, stops.
      unsigned char masks[3][block_bytes / 8];
      unsigned char coded[block_bytes];
      const block_summary s = classify_block<decltype(form)::value>(
          block, chunks, {masks[0], masks[1], masks[2], coded});
      unsigned char expected[3][block_bytes / 8] = {};
      unsigned char expected_coded[block_bytes];
      bool high = false;
      std::uint64_t line_feeds = 0;
      for (int i = 0; i < block_bytes; ++i) {
        const unsigned char b = block[i];
        // Bits run from the lowest up: byte 10 of the block is bit 2 of mask byte 1, the value 4.
        const auto bit = static_cast<unsigned char>(1u << (i % 8));
        if (b == '\n') expected[0][i / 8] |= bit;
        if (b == ' ') expected[1][i / 8] |= bit;
        // A line feed is in two masks, its own and the stops; a carriage return or a zero byte is
        // a stop alone.
        if (b == '\n' || b == '\r' || b == '\0') expected[2][i / 8] |= bit;
        expected_coded[i] = b == ' ' ? single_blank_code : b;
        // Here 0x80 itself counts as high, unlike in the page kernel below, where a cell must be
        // above 0x80.
        high = high || b >= 0x80;
        line_feeds += b == '\n' ? 1 : 0;
      }
      if (s.any_high != high) return ::testing::AssertionFailure() << "any_high";
      if (s.line_feeds != line_feeds) return ::testing::AssertionFailure() << "line_feeds";
      for (const char* what : {"line feeds", "blanks", "stops"}) {
        // The first letter picks the mask: 'l' is 0, 'b' is 1 and the 's' of stops is 2. A renamed
        // label has to keep this in step.
        const int c = what[0] == 'l' ? 0 : what[0] == 'b' ? 1 : 2;
        const auto r = same_bytes(masks[c], expected[c], block_bytes / 8, what);
        if (!r) return r;
      }
      return same_bytes(coded, expected_coded, block_bytes, "coded");
    });
  });
}

TEST(Kernels, ReplaceAByteBothWaysBetweenBlankAndItsCode) {
  constexpr int n = 48;
  for_each_form([](auto form) {
    // The second pair is bare braces and takes its type from the first. Both directions replace
    // one way and do not swap: a byte that already equals `to` has to come out as it went in.
    for (const auto& pair : {std::pair<unsigned char, unsigned char>{' ', single_blank_code},
                             {single_blank_code, ' '}}) {
      const unsigned char from = pair.first;
      const unsigned char to = pair.second;
      over_blocks(n, [&](const unsigned char* block) {
        unsigned char out[n + 1];
        // A guard just past the output. It is compared along with the n bytes, so a store that
        // runs over the end shows.
        out[n] = 0x55;
        replace_byte<decltype(form)::value>(block, out, n, from, to);
        unsigned char expected[n + 1];
        for (int i = 0; i < n; ++i) expected[i] = block[i] == from ? to : block[i];
        expected[n] = 0x55;
        return same_bytes(out, expected, n + 1, "replaced");
      });
    }
  });
}

TEST(Kernels, OrTwoRunsOfBytes) {
  constexpr int n = 48;
  for_each_form([](auto form) {
    // The sweep covers the whole block, so it changes the first run at 0 to 47, the second at 64
    // to 111, and the bytes after each run, which must not affect the result.
    over_blocks(block_bytes, [](const unsigned char* block) {
      unsigned char out[n + 1];
      out[n] = 0x55;
      or_bytes<decltype(form)::value>(block, block + 64, out, n);
      unsigned char expected[n + 1];
      // For example, 0x21 in the first run and 0x5F in the second give 0x7F.
      for (int i = 0; i < n; ++i) expected[i] = block[i] | block[64 + i];
      expected[n] = 0x55;
      return same_bytes(out, expected, n + 1, "or'd");
    });
  });
}

TEST(Kernels, MarkTheBlanksOfARow) {
  for_each_form([](auto form) {
    for (const int n : {32, 39, 48}) {
      over_blocks(n, [&](const unsigned char* block) {
        std::uint64_t expected = 0;
        // Bits from n up stay zero, and the comparison takes in the whole word. Over the blank
        // background the bytes past n are blanks too, so a form that let them into its mask would
        // fail here for n of 39.
        for (int i = 0; i < n; ++i) expected |= std::uint64_t{block[i] == ' '} << i;
        return same_mask(blank_bits<decltype(form)::value>(block, n), expected, "blanks");
      });
    }
  });
}

// A page's cells coded as code_page_cells codes them, by the rule.
struct coded_page {
  unsigned char coded[page_cells];
  // A bit for each cell, cell i at bit i % 64 of word i / 64, with one word more than the whole
  // words of the page to take the remainder.
  std::uint64_t blanks[page_cells / 64 + 1];
  // Set by a cell above 0x80; 0x80 itself does not set it.
  bool high;
  // Set by a cell at or below the limit that the caller passes.
  bool low;
};

coded_page code_by_rule(const unsigned char* cells, unsigned char low) {
  coded_page c{};
  for (int i = 0; i < page_cells / 64 + 1; ++i) c.blanks[i] = 0;
  // The bits past the last cell are ones, as if blanks followed the page. The kernel is held to
  // this as well, since the words are compared whole.
  c.blanks[page_cells / 64] = ~std::uint64_t{0} << (page_cells % 64);
  for (int i = 0; i < page_cells; ++i) {
    c.coded[i] = cells[i] == ' ' ? single_blank_code : cells[i];
    if (cells[i] == ' ') c.blanks[i / 64] |= std::uint64_t{1} << (i % 64);
    c.high = c.high || cells[i] > 0x80;
    c.low = c.low || cells[i] <= low;
  }
  return c;
}

::testing::AssertionResult codes_page_by_rule(vector_path path, const unsigned char* cells,
                                              const coded_page& expected,
                                              coded_page (*code)(const unsigned char*,
                                                                 unsigned char)) {
  // The limit is fixed at a carriage return, so `expected` must have been worked out with the same
  // limit.
  const coded_page got = code(cells, '\r');
  // A quick comparison of the whole page comes first, as nearly every call passes. It goes member
  // by member because padding in the struct has no set value.
  if (std::memcmp(got.coded, expected.coded, page_cells) == 0 &&
      std::memcmp(got.blanks, expected.blanks, sizeof got.blanks) == 0 &&
      got.high == expected.high && got.low == expected.low) {
    return ::testing::AssertionSuccess();
  }
  // Reached on a mismatch alone: the members are compared again in turn, each step running only
  // while r still holds, so the message tells of the first difference.
  auto r = same_bytes(got.coded, expected.coded, page_cells, "coded");
  for (int w = 0; r && w < page_cells / 64 + 1; ++w)
    r = same_mask(got.blanks[w], expected.blanks[w], "blanks");
  if (r && got.high != expected.high) r = ::testing::AssertionFailure() << "high";
  if (r && got.low != expected.low) r = ::testing::AssertionFailure() << "low";
  if (!r) r << " (" << vector_path_name(path) << ")";
  return r;
}

TEST(Kernels, CodeTheCellsOfAPage) {
  for_each_form([](auto form) {
    constexpr vector_path path = decltype(form)::value;
    // The lambda captures nothing, so that it converts to the function pointer that
    // codes_page_by_rule takes; path can be used inside because it is a constant expression.
    const auto code = [](const unsigned char* cells, unsigned char low) {
      coded_page c{};
      const cell_summary s = code_page_cells<path>(cells, c.coded, c.blanks, low);
      c.high = s.high;
      c.low = s.low;
      return c;
    };
    // Without coding: the blanks and the summary alone, the cells not copied
    // (they are taken from the rule, for the comparison).
    const auto mark = [](const unsigned char* cells, unsigned char low) {
      coded_page c = code_by_rule(cells, low);
      // The rule's words are overwritten with a pattern, so that a word the kernel fails to write
      // does not pass by holding the right answer already.
      std::memset(c.blanks, 0x5A, sizeof c.blanks);
      const cell_summary s = code_page_cells<path, false>(cells, nullptr, c.blanks, low);
      c.high = s.high;
      c.low = s.low;
      return c;
    };
    unsigned char cells[page_cells];
    // Each byte value at each cell of a page of one background: the rule's
    // page is the background's, with that one cell changed.
    for (const int background : {int{'a'}, int{' '}, 0x0E, 0x80}) {
      // Two of the backgrounds sit right at the limits: 0x0E is one above the carriage return and
      // so not low, and 0x80 is not high. Neither flag is set by a background, so one changed cell
      // decides it.
      std::memset(cells, background, sizeof cells);
      const coded_page plain = code_by_rule(cells, '\r');
      // The first word's cells, and those of the last whole word and the
      // part after it, which the forms take otherwise.
      for (int at = 0; at < page_cells; at = at == 63 ? page_cells - 104 : at + 1) {
        for (int value = 0; value < 256; ++value) {
          cells[at] = static_cast<unsigned char>(value);
          coded_page expected = plain;
          expected.coded[at] = value == ' ' ? single_blank_code : cells[at];
          const std::uint64_t bit = std::uint64_t{1} << (at % 64);
          // The bit is cleared as well as set: over the blank background, a cell that becomes
          // another byte has to lose its mark.
          expected.blanks[at / 64] =
              value == ' ' ? plain.blanks[at / 64] | bit : plain.blanks[at / 64] & ~bit;
          expected.high = plain.high || value > 0x80;
          expected.low = plain.low || value <= '\r';
          // A failed ASSERT returns from the enclosing lambda, which must therefore return void.
          // It ends the test for this form, and the next form still runs.
          ASSERT_TRUE(codes_page_by_rule(path, cells, expected, code)) << at << ", " << value;
          ASSERT_TRUE(codes_page_by_rule(path, cells, expected, mark)) << at << ", " << value;
        }
        cells[at] = static_cast<unsigned char>(background);
      }
    }
    std::uint64_t state = 4321;
    for (int round = 0; round < 300; ++round) {
      for (unsigned char& b : cells) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Mostly text, and now and then any byte.
        const auto r = static_cast<unsigned char>(state >> 56);
        // A top byte below 250 gives a character from 0x20 to 0x7E: 249 % 95 is 59, and 32 + 59 is
        // 91, a '['. The six values left take the next byte of the state as it is.
        b = r < 250 ? static_cast<unsigned char>(' ' + r % 95)
                    : static_cast<unsigned char>(state >> 48);
      }
      ASSERT_TRUE(codes_page_by_rule(path, cells, code_by_rule(cells, '\r'), code)) << round;
      ASSERT_TRUE(codes_page_by_rule(path, cells, code_by_rule(cells, '\r'), mark)) << round;
    }
  });
}

TEST(Kernels, MarkBytesWithBit7OrOfOneValue) {
  for_each_form([](auto form) {
    for (const int n : {0, 1, 15, 16, 41, 48, 64}) {
      // The sweep runs over 64 bytes whatever n is, so bytes past n change too and must not
      // disturb the bits below n.
      over_blocks(64, [&](const unsigned char* block) {
        std::uint64_t high = 0;
        std::uint64_t high_or_tab = 0;
        for (int i = 0; i < n; ++i) {
          if ((block[i] & 0x80) != 0) high |= std::uint64_t{1} << i;
          if ((block[i] & 0x80) != 0 || block[i] == '\t') high_or_tab |= std::uint64_t{1} << i;
        }
        // The bits from n on are of no meaning.
        const std::uint64_t taken = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
        const auto r =
            same_mask(marked_bytes<decltype(form)::value>(block, n) & taken, high, "high");
        if (!r) return r;
        return same_mask(marked_bytes<decltype(form)::value>(block, n, '\t') & taken, high_or_tab,
                         "high or tab");
      });
    }
  });
  // first_marked_byte takes no form, so it is tested once, outside the loop over forms. With no
  // marked byte among the first n the answer is n, even where byte n itself is marked.
  for (const int n : {1, 7, 8, 41}) {
    over_blocks(48, [&](const unsigned char* block) {
      int expected = 0;
      while (expected < n && (block[expected] & 0x80) == 0) ++expected;
      const int got = first_marked_byte(block, n);
      if (got == expected) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "first marked byte " << got << ", not " << expected;
    });
  }
}

TEST(Kernels, MarkEveryCellThatIsNotPrintable) {
  for_each_form([](auto form) {
    for (const int n : {32, 39, 48}) {
      over_blocks(n, [&](const unsigned char* block) {
        char out[48 + 1];
        out[n] = '#';
        const bool any = mark_unprintable<decltype(form)::value>(block, out, n, '.');
        unsigned char expected[48 + 1];
        bool expected_any = false;
        for (int i = 0; i < n; ++i) {
          expected[i] = printable(block[i]) ? block[i] : '.';
          expected_any = expected_any || !printable(block[i]);
        }
        expected[n] = '#';
        // The returned flag needs its own check: a '.' in the output may be a marked cell or a '.'
        // that was in the input.
        if (any != expected_any) return ::testing::AssertionFailure() << "any unprintable";
        return same_bytes(reinterpret_cast<const unsigned char*>(out), expected, n + 1, "marked");
      });
    }
  });
}

TEST(Kernels, TellWhetherEveryCellIsPrintable) {
  for_each_form([](auto form) {
    // A vector, one more, a row, and whole and cut-off steps.
    for (const int n : {16, 17, 39, 100, 128}) {
      // One position past n is swept, so that an unprintable byte just after the cells is shown
      // not to change the answer.
      over_blocks(n + 1, [&](const unsigned char* block) {
        bool expected = true;
        for (int i = 0; i < n; ++i) expected = expected && printable(block[i]);
        if (all_printable<decltype(form)::value>(block, n) == expected) {
          return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << n << " cells: all printable is " << !expected;
      });
    }
  });
}

TEST(Kernels, CopyRowsAndTellWhetherEveryCellIsPrintable) {
  for_each_form([](auto form) {
    constexpr int rows = 2;
    for (const int columns : {32, 39, 48}) {
      // The rows lie end to end in the source but six bytes apart in the output. The 54 in the
      // buffer sizes is the widest row, 48, with this gap.
      const int stride = columns + 6;
      over_blocks(rows * columns + 1, [&](const unsigned char* block) {
        char out[rows * 54];
        std::memset(out, '#', sizeof out);
        const bool all =
            copy_printable_rows<decltype(form)::value>(block, rows, columns, out, stride);
        unsigned char expected[rows * 54];
        std::memset(expected, '#', sizeof expected);
        bool expected_all = true;
        for (int i = 0; i < rows * columns; ++i) {
          // With 39 columns the stride is 45, so cell 41 is column 2 of row 1 and goes to 45 + 2 =
          // 47. The gaps keep their '#', which shows a store that spills past a row.
          expected[i / columns * stride + i % columns] = block[i];
          expected_all = expected_all && printable(block[i]);
        }
        if (all != expected_all) return ::testing::AssertionFailure() << "all printable";
        return same_bytes(reinterpret_cast<const unsigned char*>(out), expected, sizeof out,
                          "copied");
      });
    }
  });
}

// The decoder's cells before a step: a byte that no step writes, so that a
// write out of place shows.
constexpr unsigned char untouched = 'u';

TEST(Kernels, TakeAStretchOfLiteralsAndSingleBlanks) {
  for_each_form([](auto form) {
    over_blocks(stretch_bytes, [](const unsigned char* block) {
      // Room for a full stretch, for the blanks that may follow it, and for cells beyond both that
      // must stay untouched.
      unsigned char cells[3 * stretch_bytes];
      std::memset(cells, untouched, sizeof cells);
      const int taken = take_stretch<decltype(form)::value>(block, cells);
      unsigned char expected[3 * stretch_bytes];
      std::memset(expected, untouched, sizeof expected);
      int stop = 0;
      while (stop < stretch_bytes && !stops_stretch(block[stop])) ++stop;
      for (int i = 0; i < stop; ++i) expected[i] = block[i] == first_run_byte ? ' ' : block[i];
      // After an early stop a full stretch of blanks follows, starting at the stop and so ending
      // before 2 * stretch_bytes. When the whole stretch is taken, no blanks are written.
      if (stop < stretch_bytes) std::memset(expected + stop, ' ', stretch_bytes);
      if (taken != stop) return ::testing::AssertionFailure() << "took " << taken;
      return same_bytes(cells, expected, sizeof cells, "cells");
    });
  });
}

TEST(Kernels, FindTheStopsOfABody) {
  for_each_form([](auto form) {
    for (const int n : {1, 64, 65, 128}) {
      over_blocks(block_bytes, [&](const unsigned char* block) {
        // Seeded with ones, so that a word past those that n needs shows if it is written.
        std::uint64_t stops[3] = {1, 1, 1};
        find_stops<decltype(form)::value>(block, n, stops);
        const int words = (n + 63) / 64;
        std::uint64_t expected[3] = {1, 1, 1};
        for (int w = 0; w < words; ++w) {
          expected[w] = 0;
          // All 64 bits of a word count, even past n: for n of 65 the second word must describe
          // bytes 64 to 127, so the kernel reads whole words of the body.
          for (int k = 0; k < 64; ++k) {
            if (stops_stretch(block[w * 64 + k])) expected[w] |= std::uint64_t{1} << k;
          }
        }
        for (int w = 0; w < 3; ++w) {
          const auto r = same_mask(stops[w], expected[w], "stops");
          if (!r) return r;
        }
        return ::testing::AssertionSuccess();
      });
    }
  });
}

TEST(Kernels, PutLiteralsAndBlankTheCellsAfterThem) {
  for_each_form([](auto form) {
    for (const int n : {0, 1, 31, 32, 33, 64, 70}) {
      over_blocks(block_bytes, [&](const unsigned char* block) {
        constexpr int room = block_bytes + 2 * literal_chunk_bytes;
        unsigned char cells[room];
        std::memset(cells, untouched, sizeof cells);
        put_literals<decltype(form)::value>(block, n, cells);
        unsigned char expected[room];
        std::memset(expected, untouched, sizeof expected);
        for (int i = 0; i < n; ++i) expected[i] = block[i] == first_run_byte ? ' ' : block[i];
        // The blanks start right at n, not at a rounded-up position, and go on for exactly one
        // chunk. With n of 0 they are the whole output. Cells after them must stay untouched, so
        // the width of the overrun is part of the rule.
        std::memset(expected + n, ' ', literal_chunk_bytes);
        return same_bytes(cells, expected, room, "cells");
      });
    }
  });
}

TEST(Kernels, BlankCells) {
  for_each_form([](auto form) {
    // The lengths are multiples of 8 from 16 up; others are not tried. The 16 cells after them are
    // guards.
    for (const int n : {16, 24, 40, 64, 72, 120, 936}) {
      std::vector<unsigned char> cells(n + 16, untouched);
      blank_cells<decltype(form)::value>(cells.data(), n);
      std::vector<unsigned char> expected(n + 16, untouched);
      std::fill_n(expected.begin(), n, ' ');
      EXPECT_EQ(cells, expected) << n;
    }
  });
}

TEST(Kernels, FlagABodyThatMayKeepItsPageFromASource) {
  for_each_form([](auto form) {
    for (const int n : {0, 1, 2, 8, 9, 10, 16, 17, 18, 33, 40, 100}) {
      over_blocks(block_bytes, [&](const unsigned char* block) {
        bool expected = false;
        for (int i = 0; i < n; ++i) {
          // The last byte has no next one: a high byte at n, outside the body, must not complete a
          // pair. A pair whose halves fall in different vector steps still counts, which is why
          // lengths just around 8 and 16 are tried.
          const bool marked_next = i + 1 < n && block[i + 1] >= 0x80;
          expected = expected || flags_body(block[i]) || (may_split_runs(block[i]) && marked_next);
        }
        if (body_flagged<decltype(form)::value>(block, n) == expected) {
          return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "flagged wrongly, n " << n;
      });
    }
  });
}

}  // namespace
}  // namespace vantlepack
