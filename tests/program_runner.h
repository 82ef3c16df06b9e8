// Runs the built program in a scratch folder, as a shell would.
#ifndef VANTLEPACK_TESTS_PROGRAM_RUNNER_H_
#define VANTLEPACK_TESTS_PROGRAM_RUNNER_H_

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantlepack::testing {

// A new empty folder under the temporary folder, removed with everything in it
// when the value goes.
struct scratch_dir {
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  std::string path;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct run_result {
  int exit_status = -1;  // as a shell sees it, 0 to 255; -1 when killed by a signal
  int signal = 0;        // the signal that ended it; 0 when it exited
  std::string out;       // standard output
  std::string err;       // standard error
};

struct run_options {
  long file_size_limit = -1;        // RLIMIT_FSIZE in bytes; -1 for none
  bool ignore_sigxfsz = true;       // ... and the program starts with SIGXFSZ ignored
  bool close_stdin_stdout = false;  // the program starts with descriptors 0 and 1 closed
  std::vector<int> closed;          // ... or with these of 0, 1 and 2 closed
  std::string input;                // standard input's bytes; a file unless ...
  bool input_through_pipe = false;  // ... this asks for a pipe
  int input_fd = -1;                // or standard input this descriptor of the caller's
  // Standard output and standard error are files of the runner's, returned
  // in `out` and `err`, unless these say otherwise. Paths are taken from the
  // folder run in, as a shell takes them.
  std::string stdout_path;       // standard output to this file, emptied first (>) ...
  bool stdout_append = false;    // ... or appended to (>>)
  long stdout_pipe_bytes = -1;   // 0 or more: to a pipe, whose reader takes that many bytes
                                 // into `out` and then closes it (| head -c N)
  bool stdout_terminal = false;  // standard output a pseudo-terminal, in raw mode, whose
                                 // bytes are returned in `out`
  int terminal_columns = 80;     // ... and its size (0 by 0: one that tells none)
  int terminal_rows = 24;
  bool terminal_keys_signal = false;     // ... whose Ctrl-C and Ctrl-\ typed by type_on_terminal
                                         // signal the program, as a shell's terminal does
  bool stderr_to_stdout = false;         // standard error where standard output goes (2>&1)
  std::string stderr_path;               // standard error appended to this file (2>>)
  int ignored_signal = 0;                // a signal that the program starts with ignored (nohup)
  long stack_limit = -1;                 // RLIMIT_STACK in bytes; -1 leaves it as it is
  bool small_environment = false;        // PATH alone in the environment
  std::vector<std::string> environment;  // NAME=VALUE set for the program alone
  int user = -1;                         // when run by root: the user and group id to run as
  bool host_program = false;             // a program of this machine (/bin/sh), which a cross
                                         // build's emulator must not start
};

// What starts a program of the build in a command line: the emulator's words
// and a blank when the tests are cross-built, else "". A command that a test
// hands to a shell puts it before the program's path.
std::string emulator_prefix();

// For a test program run over one vector path: the programs of the build,
// which lie in `built_in`, are then taken from `folder`, where their
// namesakes built for that path lie, by start_program and program_for_path.
// Set once, before any test.
void take_programs_from(const std::string& built_in, const std::string& folder);

// The program that runs for `program`: where it is one of the build's, its
// namesake in the folder given to take_programs_from, else `program` itself
// (a copy of a program elsewhere stays that copy).
std::string program_for_path(const std::string& program);

// A program started by start_program, to be waited for by finish_program.
struct started_program {
  pid_t pid = -1;
  int pipe_reader = -1;  // read end of a standard output pipe, or -1
  int terminal = -1;     // the pseudo-terminal's master side, or -1
  long pipe_bytes = -1;  // what the pipe's reader takes; -1 when there is no pipe
  bool ended = false;    // await_end has seen it end, with this status from waitpid
  int wait_status = 0;
  std::string out_path;
  std::string err_path;
  std::shared_ptr<scratch_dir> streams;  // holds the files that take the output
};

// Starts `program` with `args` in the folder `cwd`, and returns at once.
started_program start_program(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, const run_options& options = {});

// Reads what a standard output pipe is to take, then waits for the program.
run_result finish_program(started_program& started);

// Types `keys` on the program's pseudo-terminal, as a user at it would.
// Requires: started with stdout_terminal.
void type_on_terminal(const started_program& started, const std::string& keys);

// Waits up to `seconds` for the program to end, without reading what it
// writes; true when it has ended, whose status finish_program then gives.
// Requires: what it writes to a pseudo-terminal or a pipe meanwhile fits in
// that one's buffer.
bool await_end(started_program& started, double seconds);

// Waits up to `seconds` for `done` to hold, trying it every few milliseconds;
// returns its last answer. For a test that waits on another process.
bool await(const std::function<bool()>& done, double seconds);

// Runs `program` with `args` in the folder `cwd` and waits for it.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const run_options& options = {});

// Whole-file helpers; read_file returns "" for a missing file.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);  // without following a final symlink

}  // namespace vantlepack::testing

#endif  // VANTLEPACK_TESTS_PROGRAM_RUNNER_H_
