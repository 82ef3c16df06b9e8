// Which pages to show: -p, --page=SELECT, terms separated by commas, each a
// page number (3), a range (3-7, or 5- to the last), or a name (STATUS, or
// =2024 for a name that looks like a number). A term that starts with '='
// is the last of its argument: its name runs to the argument's end, commas
// included (=A,B). A name selects every page of that name.
#ifndef VANTLEPACK_SHOW_SELECTION_H_
#define VANTLEPACK_SHOW_SELECTION_H_

#include <cstddef>

namespace vantlepack {

inline constexpr int max_selection_terms = 256;

struct selection_term {
  const char* text;  // as given, for the report of a term that selects nothing
  std::size_t text_size;
  bool by_name;
  const char* name;  // for a name: its bytes, in the argument
  std::size_t name_size;
  long first;  // for numbers: the range, both ends in it; last -1 for no end
  long last;
  bool matched;  // it has selected a page
};

struct page_selection {
  selection_term terms[max_selection_terms];
  int count;  // 0: every page
};

// Adds the terms of one SELECT argument, which stays in place while they
// are used. Returns false, having told why on standard error, for a 0, a
// backward range (7-3), a malformed one (3-x), an empty term, or too many.
bool add_selection(page_selection& s, const char* select);

// True when page `number` (from 1) of a file, named by the n bytes at
// `name`, is selected; marks every term that selects it.
bool selects(page_selection& s, long number, const unsigned char* name, int n);

// Tells each term that selected no page, "vantleshow: no page selected by
// 'TERM'", and returns true when there was one.
bool report_unmatched(const page_selection& s);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_SELECTION_H_
