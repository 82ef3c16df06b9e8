// vantleshow's input: each FILE opened, told a page record file or a page
// source, and read once, as it comes, in fixed memory, its pages handed one
// at a time to the output.
#ifndef VANTLEPACK_SHOW_INPUT_H_
#define VANTLEPACK_SHOW_INPUT_H_

#include "show/options.h"

namespace vantlepack {

// Shows the file `file` ("-" for standard input) as the options ask and
// returns its exit status: 0, 1 for damage or a page lost (see output.h and
// the source check), 2 when it cannot be opened or read. Stops early once
// standard output has failed.
int show_file(const show_options& o, const char* file);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_INPUT_H_
