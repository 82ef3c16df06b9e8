// --list: a line for each page, its fields two blanks apart:
//   FILE:N:  "NAME"      offset O  S bytes
//   FILE:N:  "NAME"      line L
// then "  W warnings" ("1 warning") when the page has any. The quoted name
// is padded to the widest of the run, and to 10 columns at least, so the
// lines are held until the run has read every file: in a fixed store, and
// past it in a temporary file, so that memory stays flat.
#ifndef VANTLEPACK_SHOW_PAGE_LIST_H_
#define VANTLEPACK_SHOW_PAGE_LIST_H_

#include <cstdio>

#include "show/output.h"

namespace vantlepack {

// The least width of the name field, quotes included.
inline constexpr int least_name_field = 10;

// Before the run's first line: none is held.
void start_page_list();

// Adds the line of a page to those held. Only when neither the store nor a
// temporary file can take it are the lines held so far written to `out`,
// and this one and those after it as they come.
void print_page_line(std::FILE* out, const shown_page& p);

// Writes the lines held to `out`, each name padded to the widest, and lets
// them go. False, with a message on standard error, when a line of the run
// could not be read back.
bool end_page_list(std::FILE* out);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_PAGE_LIST_H_
