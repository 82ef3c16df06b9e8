// --html: a contact sheet of the pages, one self-contained HTML5 document for
// a browser and for print: no script and nothing fetched, a heading for each
// file and a figure for each page, whose <pre> holds its 24 rows of 39 cells,
// with rulers of its rows and columns beside it but outside it.
// Every byte from outside is escaped: the document holds no byte below 0x20
// but the line feed, and no byte with bit 7 set but those of the marks.
#ifndef VANTLEPACK_SHOW_CONTACT_SHEET_H_
#define VANTLEPACK_SHOW_CONTACT_SHEET_H_

#include <cstdio>

#include "show/output.h"

namespace vantlepack {

// The character that stands for a cell of no printable ASCII, as UTF-8: one
// as wide as any other in a monospace font.
inline constexpr char sheet_mark[] = "\xC2\xB7";

// The document's start, its title naming the `count` files of `files` (as
// given on the command line), and its end.
void begin_sheet(std::FILE* out, char* const* files, int count);
void end_sheet(std::FILE* out);

// A file's heading and its grid of pages, and the grid's end.
void begin_sheet_file(std::FILE* out, const char* label);
void end_sheet_file(std::FILE* out);

// A page's figure: its caption, its cells and their rulers, and the warnings
// that concern it.
void add_sheet_page(std::FILE* out, const shown_page& p);

// A page that is not shown, as an entry marked as such, with its diagnostic.
void add_sheet_lost_page(std::FILE* out, long number, const char* diagnostic);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_CONTACT_SHEET_H_
