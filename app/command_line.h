// The command line: vantlepack <file>.
#ifndef VANTLEPACK_APP_COMMAND_LINE_H_
#define VANTLEPACK_APP_COMMAND_LINE_H_

namespace vantlepack {

// Prints the usage line, an empty line and the version line on standard output.
void print_usage();

// Runs the program on its arguments and returns its exit status: 0 when no
// argument was given or the conversion succeeded, -1 when the input cannot be
// opened or read, the output cannot be opened or written, the output would be
// the input itself, standard output is the input or the output file, or a
// write of standard output failed. Only argv[1] is used; further arguments
// are told of on standard error. Messages go to standard output, their names
// and paths escaped when it is a terminal; standard error tells of ignored
// arguments, of each page that a display reads otherwise than its source, of
// a refused standard output and of a failed one, with the failure message
// that it lost, but never when it is one of the run's files. Concurrent runs
// that write one output take turns, by a lock on it, and one that has waited
// a second for it says so on standard error, once. An incomplete output
// file, after a failure or one of SIGINT, SIGTERM, SIGHUP and SIGQUIT, is
// emptied, dated the epoch and removed where its path still names it, and
// an output that the run made is removed by a signal before its lock is
// held too; the signal then ends the process. Ignores SIGPIPE and SIGXFSZ, and installs
// handlers for the four signals that the caller did not ignore: not reentrant,
// one run per process.
int vantlepack_main(int argc, char** argv);

}  // namespace vantlepack

#endif  // VANTLEPACK_APP_COMMAND_LINE_H_
