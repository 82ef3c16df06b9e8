// --fix: a page source with the faults mended that cannot change what its
// author meant, and the findings that are left told as --check tells them.
//
// Mended: a CR LF or a lone CR line end becomes LF; byte order marks at
// the start go; a tab in a name line becomes one blank, so that what
// follows it is the comment, and any other tab blanks up to the next
// multiple of 8 columns; a typographic character with an obvious ASCII replacement
// (see ascii_replacement) becomes it. Nothing else is touched, so a source
// with nothing to mend comes out byte for byte.
#ifndef VANTLEPACK_SHOW_SOURCE_FIX_H_
#define VANTLEPACK_SHOW_SOURCE_FIX_H_

#include <cstddef>
#include <cstdio>

#include "show/options.h"

namespace vantlepack {

// Writes the n bytes at `in`, mended, to `out`. Returns whether anything
// was mended.
bool fix_source(const unsigned char* in, std::size_t n, std::FILE* out);

// Mends the file `file` ("-" for standard input), whose findings carry the
// name `name` and the label `label`: its text to standard output, or with
// o.in_place written beside the file and renamed over it, its mode kept
// (refused for standard input, anything but a regular file, or a file that
// changed while it was read). Returns 0 when nothing that --check reports
// is left, 1 when something is (told on standard error), 2 when the file
// cannot be read or written or cannot be rewritten in place.
int fix_file(const show_options& o, const char* file, const char* name, const char* label);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_SOURCE_FIX_H_
