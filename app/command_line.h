// The command line: vantlepack <file>.
#ifndef VANTLEPACK_APP_COMMAND_LINE_H_
#define VANTLEPACK_APP_COMMAND_LINE_H_

namespace vantlepack {

// Prints the usage line, an empty line and the version line on standard output.
void print_usage();

// Runs the program on its arguments and returns its exit status: 0 when no
// argument was given or the conversion succeeded, -1 when the input cannot be
// opened or read, the output cannot be opened or written, or the output would
// be the input itself. Only argv[1] is used. Every message goes to standard
// output. An incomplete output file is removed when it is a regular file.
int vantlepack_main(int argc, char** argv);

}  // namespace vantlepack

#endif  // VANTLEPACK_APP_COMMAND_LINE_H_
