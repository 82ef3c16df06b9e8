// --list: a line for each page, in fixed fields, so that nothing is held back:
//   FILE:N:  "NAME"                                       offset O  S bytes
//   FILE:N:  "NAME"                                       line L
// then "  W warnings" ("1 warning") when the page has any.
#ifndef VANTLEPACK_SHOW_PAGE_LIST_H_
#define VANTLEPACK_SHOW_PAGE_LIST_H_

#include <cstdio>

#include "show/output.h"

namespace vantlepack {

void print_page_line(std::FILE* out, const shown_page& p);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_PAGE_LIST_H_
