#include "show/selection.h"

#include <cstdio>
#include <cstring>

#include "encoding/escape.h"
#include "show/report.h"

namespace vantlepack {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at p, up to `end`, as a page number (one too large for a
// long stands for the largest, which no page reaches); false when there is
// no digit.
bool read_number(const char*& p, const char* end, long& number) {
  if (p == end || !is_digit(*p)) return false;
  constexpr long largest = 1L << 60;
  number = 0;
  for (; p != end && is_digit(*p); ++p) {
    number = number >= largest / 10 ? largest : number * 10 + (*p - '0');
  }
  return true;
}

void tell_bad_term(const char* text, std::size_t n, const char* why) {
  std::fprintf(stderr, "%s: invalid page selection '", program);
  const std::size_t shown = n < 64 ? n : 64;
  write_escaped(stderr, reinterpret_cast<const unsigned char*>(text), shown, quotes::kept);
  std::fprintf(stderr, "'%s: %s\n", shown < n ? "..." : "", why);
}

// Reads one term, the n bytes at `text`.
bool read_term(selection_term& t, const char* text, std::size_t n) {
  t = {text, n, false, nullptr, 0, 0, 0, false};
  const char* end = text + n;
  if (n == 0) {
    tell_bad_term(text, n, "an empty term");
    return false;
  }
  if (text[0] == '=') {
    t.by_name = true;
    t.name = text + 1;
    t.name_size = n - 1;
    return true;
  }
  // Digits, or digits, '-' and digits: a number or a range; anything else
  // that starts with digits and a '-' is a malformed range.
  const char* p = text;
  long first = 0;
  if (!read_number(p, end, first) || (p != end && *p != '-')) {
    t.by_name = true;
    t.name = text;
    t.name_size = n;
    return true;
  }
  long last = first;
  if (p != end) {
    ++p;  // the '-'
    last = -1;
    if (p != end && (!read_number(p, end, last) || p != end)) {
      tell_bad_term(text, n, "a range is FIRST-LAST or FIRST-");
      return false;
    }
  }
  if (first == 0 || last == 0) {
    tell_bad_term(text, n, "pages are numbered from 1");
    return false;
  }
  if (last != -1 && last < first) {
    tell_bad_term(text, n, "a range runs forward");
    return false;
  }
  t.first = first;
  t.last = last;
  return true;
}

}  // namespace

bool add_selection(page_selection& s, const char* select) {
  const char* p = select;
  for (;;) {
    // A name after '=' takes the rest of the argument, commas and all.
    const char* comma = *p == '=' ? nullptr : std::strchr(p, ',');
    const std::size_t n = comma != nullptr ? static_cast<std::size_t>(comma - p) : std::strlen(p);
    if (s.count == max_selection_terms) {
      std::fprintf(stderr, "%s: more than %d page selection terms\n", program, max_selection_terms);
      return false;
    }
    if (!read_term(s.terms[s.count], p, n)) return false;
    ++s.count;
    if (comma == nullptr) return true;
    p = comma + 1;
  }
}

bool selects(page_selection& s, long number, const unsigned char* name, int n) {
  if (s.count == 0) return true;
  bool selected = false;
  for (int i = 0; i < s.count; ++i) {
    selection_term& t = s.terms[i];
    const bool match = t.by_name ? t.name_size == static_cast<std::size_t>(n) &&
                                       (n == 0 || std::memcmp(t.name, name, t.name_size) == 0)
                                 : number >= t.first && (t.last == -1 || number <= t.last);
    if (match) {
      t.matched = true;
      selected = true;
    }
  }
  return selected;
}

bool report_unmatched(const page_selection& s) {
  bool any = false;
  for (int i = 0; i < s.count; ++i) {
    const selection_term& t = s.terms[i];
    if (t.matched) continue;
    any = true;
    const std::size_t shown = t.text_size < 256 ? t.text_size : 256;
    std::fprintf(stderr, "%s: no page selected by '", program);
    write_escaped(stderr, reinterpret_cast<const unsigned char*>(t.text), shown, quotes::kept);
    std::fputs("'\n", stderr);
  }
  return any;
}

}  // namespace vantlepack
