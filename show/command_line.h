// The command line: vantleshow [OPTION]... FILE...
#ifndef VANTLEPACK_SHOW_COMMAND_LINE_H_
#define VANTLEPACK_SHOW_COMMAND_LINE_H_

namespace vantlepack {

// Runs the program on its arguments and returns its exit status: 0 when all
// is well; 1 when a record file is damaged, a page cannot be read back or
// written as a source, or --check found something lost; 2 for a usage error
// or a file that cannot be opened, read or written. Every FILE is tried and
// the highest status wins. Pages go to standard output and every diagnostic
// to standard error. Not reentrant: its buffers are static.
int vantleshow_main(int argc, char** argv);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_COMMAND_LINE_H_
