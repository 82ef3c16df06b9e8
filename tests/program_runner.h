// Runs the built program in a scratch folder, as a shell would.
#ifndef VANTLEPACK_TESTS_PROGRAM_RUNNER_H_
#define VANTLEPACK_TESTS_PROGRAM_RUNNER_H_

#include <string>
#include <vector>

namespace vantlepack::testing {

struct run_result {
  int exit_status = -1;  // as a shell sees it, 0 to 255; -1 when killed by a signal
  std::string out;       // standard output
  std::string err;       // standard error
};

struct run_options {
  long file_size_limit = -1;        // RLIMIT_FSIZE in bytes; -1 for none
  bool ignore_sigxfsz = true;       // ... and the program starts with SIGXFSZ ignored
  bool close_stdin_stdout = false;  // the program starts with descriptors 0 and 1 closed
  std::string input;                // standard input's bytes; a file unless ...
  bool input_through_pipe = false;  // ... this asks for a pipe
};

// Runs `program` with `args` in the folder `cwd` and waits for it.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const run_options& options = {});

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

// Whole-file helpers; read_file returns "" for a missing file.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);  // without following a final symlink

}  // namespace vantlepack::testing

#endif  // VANTLEPACK_TESTS_PROGRAM_RUNNER_H_
