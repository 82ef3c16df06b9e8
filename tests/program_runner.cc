#include "tests/program_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantlepack::testing {

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const run_options& options) {
  // Files rather than pipes, so that no amount of output can stall the child.
  const scratch_dir streams;
  const std::string out_path = streams / "stdout";
  const std::string err_path = streams / "stderr";

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Standard input: a file of the given bytes (empty when none are), or a pipe
  // that they are written into once the program runs.
  const std::string in_path = streams / "stdin";
  write_file(in_path, options.input_through_pipe ? "" : options.input);
  int pipe_ends[2] = {-1, -1};
  if (options.input_through_pipe && pipe(pipe_ends) != 0) return {};

  const pid_t pid = fork();
  if (pid == 0) {
    const int in = options.input_through_pipe ? pipe_ends[0] : open(in_path.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) _exit(127);
    if (options.input_through_pipe) close(pipe_ends[1]);
    close(in);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    close(out);
    close(err);
    if (options.close_stdin_stdout) {
      close(0);
      close(1);
    }
    if (options.file_size_limit >= 0) {
      // An ignored signal stays ignored across exec.
      std::signal(SIGXFSZ, options.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (options.input_through_pipe) {
    close(pipe_ends[0]);
    // The program may stop reading early; a write to a closed pipe then fails
    // rather than ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    for (std::size_t at = 0; pid > 0 && at < options.input.size();) {
      const ssize_t n = write(pipe_ends[1], options.input.data() + at, options.input.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(pipe_ends[1]);
  }
  run_result result;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

scratch_dir::scratch_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vantlepack-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace vantlepack::testing
