// vantleshow's input: each FILE opened, told a page record file or a page
// source, and read once, as it comes, in fixed memory, its pages handed one
// at a time to the output.
#ifndef VANTLEPACK_SHOW_INPUT_H_
#define VANTLEPACK_SHOW_INPUT_H_

#include <cstddef>

#include "show/options.h"

namespace vantlepack {

// Shows the file `file` ("-" for standard input) as the options ask and
// returns its exit status: 0, 1 for damage or a page lost (see output.h and
// the source check), 2 when it cannot be opened or read. Stops early once
// standard output has failed.
int show_file(const show_options& o, const char* file);

// Whether a file is taken for a page record file, without -r or -t: by its
// name, ending in .bin, or by its first n bytes, a record's length.
bool ends_with_bin(const char* name);
bool starts_like_records(const unsigned char* first, std::size_t n);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_INPUT_H_
