// What each kind of --page term selects, and the terms refused.
#include "show/selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vantlepack {
namespace {

// The two things a term can match on; a number term ignores the name, so "9" refuses page 8 even
// when it is named "9".
struct page {
  long number;
  const char* name;
};

// Also marks the matching terms in `s`, which is why `s` is not const.
bool selects_page(page_selection& s, const page& p) {
  return selects(s, p.number, reinterpret_cast<const unsigned char*>(p.name),
                 static_cast<int>(std::strlen(p.name)));
}

TEST(PageSelection, SelectsByNumberRangeAndName) {
  const struct {
    const char* select;
    std::vector<page> selected;
    std::vector<page> not_selected;
  } cases[] = {
      // Every digit is a digit, the last as well as the first.
      {"9", {{9, "X"}}, {{8, "9"}, {90, "X"}}},
      {"19", {{19, "X"}}, {{1, "X"}, {9, "X"}}},
      {"0809", {{809, "X"}}, {{8, "X"}}},
      {"2-9", {{2, "X"}, {9, "X"}}, {{1, "X"}, {10, "X"}}},
      {"5-", {{5, "X"}, {123456789, "X"}}, {{4, "X"}}},
      // Digits followed by anything but '-' are a name, not a number.
      {"3x", {{7, "3x"}}, {{3, "X"}}},
      {"9:", {{1, "9:"}}, {{9, "X"}}},
      {"x-3", {{1, "x-3"}}, {{3, "X"}}},
      {"=9", {{1, "9"}}, {{9, "X"}}},
      {"STATUS", {{4, "STATUS"}}, {{4, "STATUS2"}, {4, "STATU"}}},
      {"2,NEWS,7-8", {{2, "X"}, {3, "NEWS"}, {8, "X"}}, {{3, "X"}, {9, "X"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    static page_selection s;
    // The static selection outlives each case and add_selection appends, so without this reset the
    // terms of earlier cases would go on selecting pages.
    s.count = 0;
    // Stops the test on failure: a first term refused would leave the count at 0, which selects
    // every page.
    ASSERT_TRUE(add_selection(s, c.select));
    for (const page& p : c.selected) EXPECT_TRUE(selects_page(s, p)) << p.number << " " << p.name;
    for (const page& p : c.not_selected) {
      EXPECT_FALSE(selects_page(s, p)) << p.number << " " << p.name;
    }
  }
}

TEST(PageSelection, RefusesAMalformedTermAndSaysWhy) {
  const struct {
    const char* select;
    // A part of the message, which also holds the program's name and the term quoted.
    const char* why;
  } cases[] = {
      {"0", "pages are numbered from 1"},
      {"0-3", "pages are numbered from 1"},
      {"7-3", "a range runs forward"},
      {"3-x", "a range is FIRST-LAST or FIRST-"},
      {"3-4-5", "a range is FIRST-LAST or FIRST-"},
      {"1,,2", "an empty term"},
  };
  for (const auto& c : cases) {
    static page_selection s;
    // Needed even after a refusal: "1,,2" stores the 1 before its empty term fails, leaving a
    // count of 1.
    s.count = 0;
    ::testing::internal::CaptureStderr();
    // Not an ASSERT, which would return with standard error still captured.
    EXPECT_FALSE(add_selection(s, c.select)) << c.select;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.why), std::string::npos) << c.select << ": " << err;
  }
}

}  // namespace
}  // namespace vantlepack
