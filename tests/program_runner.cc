#include "tests/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vantlepack::testing {

namespace {

// In the child, between fork and exec: standard output and error as asked.
bool redirect_streams(const run_options& options, const started_program& started, int pipe_writer,
                      const char* terminal) {
  int out = -1;
  if (terminal != nullptr) {
    // A session of its own, whose controlling terminal this becomes.
    if (setsid() < 0) return false;
    out = open(terminal, O_RDWR);
    termios mode{};
    if (out < 0 || tcgetattr(out, &mode) != 0) return false;
    cfmakeraw(&mode);
    if (options.terminal_keys_signal) mode.c_lflag |= ISIG;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.terminal_columns);
    size.ws_row = static_cast<unsigned short>(options.terminal_rows);
    if (tcsetattr(out, TCSANOW, &mode) != 0 || ioctl(out, TIOCSWINSZ, &size) != 0) return false;
  } else if (pipe_writer >= 0) {
    out = pipe_writer;
  } else if (!options.stdout_path.empty()) {
    out = open(options.stdout_path.c_str(),
               O_WRONLY | O_CREAT | (options.stdout_append ? O_APPEND : O_TRUNC), 0644);
  } else {
    out = open(started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  int err = out;
  if (!options.stderr_path.empty()) {
    err = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  } else if (!options.stderr_to_stdout) {
    err = open(started.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) return false;
  if (out != 1) close(out);
  if (err != out && err != 2) close(err);
  return true;
}

// In the child: limits, signals and user, as asked.
bool set_up_process(const run_options& options) {
  // No core file from a signal that a test sends.
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) return false;
  if (options.file_size_limit >= 0) {
    // An ignored signal stays ignored across exec.
    std::signal(SIGXFSZ, options.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                       static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  }
  if (options.stack_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.stack_limit),
                       static_cast<rlim_t>(options.stack_limit)};
    if (setrlimit(RLIMIT_STACK, &limit) != 0) return false;
  }
  // The test's own process ignores SIGPIPE once it has fed a program through
  // a pipe; a program starts as from a shell, with it at its default.
  std::signal(SIGPIPE, SIG_DFL);
  if (options.ignored_signal != 0) std::signal(options.ignored_signal, SIG_IGN);
  if (options.user >= 0 && geteuid() == 0) {
    const auto id = static_cast<uid_t>(options.user);
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) return false;
  }
  return true;
}

}  // namespace

std::string emulator_prefix() {
#ifdef VANTLEPACK_EMULATOR
  return VANTLEPACK_EMULATOR " ";
#else
  return "";
#endif
}

namespace {
struct program_folders {
  std::filesystem::path built_in;
  std::string folder;
};
program_folders& chosen_folders() {
  static program_folders folders;
  return folders;
}
}  // namespace

void take_programs_from(const std::string& built_in, const std::string& folder) {
  chosen_folders() = {std::filesystem::path(built_in).lexically_normal(), folder};
}

std::string program_for_path(const std::string& program) {
  const program_folders& f = chosen_folders();
  const std::filesystem::path p = std::filesystem::path(program).lexically_normal();
  if (f.folder.empty() || p.parent_path() != f.built_in) return program;
  const std::string namesake = f.folder + "/" + p.filename().string();
  return std::filesystem::exists(namesake) ? namesake : program;
}

started_program start_program(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, const run_options& options) {
  started_program started;
  // Files rather than pipes, so that no amount of output can stall the child.
  started.streams = std::make_shared<scratch_dir>();
  started.out_path = *started.streams / "stdout";
  started.err_path = *started.streams / "stderr";

  // A cross-built program runs through the emulator, named first.
  std::vector<std::string> emulator;
#ifdef VANTLEPACK_EMULATOR
  std::istringstream words(VANTLEPACK_EMULATOR);
  for (std::string word; words >> word;) emulator.push_back(word);
#endif
  std::vector<char*> argv;
  argv.reserve(emulator.size() + args.size() + 2);
  if (!options.host_program) {
    for (std::string& word : emulator) argv.push_back(word.data());
  }
  std::string chosen = options.host_program ? program : program_for_path(program);
  argv.push_back(chosen.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char path_variable[] = "PATH=/usr/bin:/bin";
  char* small_environment[] = {path_variable, nullptr};

  // Standard input: a file of the given bytes (empty when none are), or a pipe
  // that they are written into once the program runs.
  const std::string in_path = *started.streams / "stdin";
  write_file(in_path, options.input_through_pipe ? "" : options.input);
  int input_pipe[2] = {-1, -1};
  if (options.input_through_pipe && pipe2(input_pipe, O_CLOEXEC) != 0) return started;

  int pipe_ends[2] = {-1, -1};
  if (options.stdout_pipe_bytes >= 0) {
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return started;
    // A pipe that is to take nothing has no reader from the start, so that
    // the program's first write already fails.
    if (options.stdout_pipe_bytes == 0) {
      close(pipe_ends[0]);
      pipe_ends[0] = -1;
    }
  }

  const char* terminal = nullptr;
  if (options.stdout_terminal) {
    started.terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (started.terminal < 0 || grantpt(started.terminal) != 0 || unlockpt(started.terminal) != 0 ||
        (terminal = ptsname(started.terminal)) == nullptr) {
      return started;
    }
  }

  started.pid = fork();
  if (started.pid == 0) {
    const int in = options.input_fd >= 0        ? options.input_fd
                   : options.input_through_pipe ? input_pipe[0]
                                                : open(in_path.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) _exit(127);
    if (in != 0) close(in);
    // Paths of the options are taken from the folder run in, as a shell's are.
    if (chdir(cwd.c_str()) != 0 || !redirect_streams(options, started, pipe_ends[1], terminal)) {
      _exit(127);
    }
    if (options.close_stdin_stdout) {
      close(0);
      close(1);
    }
    if (!set_up_process(options)) _exit(127);
    // After the streams are set up, so that none takes a closed one's place.
    for (const int fd : options.closed) close(fd);
    for (const std::string& setting : options.environment) {
      if (putenv(const_cast<char*>(setting.c_str())) != 0) _exit(127);
    }
    // argv[0] is the emulator, when there is one, found on the PATH.
    execvpe(argv[0], argv.data(), options.small_environment ? small_environment : environ);
    _exit(127);
  }
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  started.pipe_reader = pipe_ends[0];
  started.pipe_bytes = options.stdout_pipe_bytes;
  if (options.input_through_pipe) {
    close(input_pipe[0]);
    // The program may stop reading early; a write to a closed pipe then fails
    // rather than ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    for (std::size_t at = 0; started.pid > 0 && at < options.input.size();) {
      const ssize_t n = write(input_pipe[1], options.input.data() + at, options.input.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(input_pipe[1]);
  }
  return started;
}

run_result finish_program(started_program& started) {
  run_result result;
  if (started.terminal >= 0) {
    // Everything the program writes, until its side closes (EIO).
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(started.terminal, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(started.terminal);
    started.terminal = -1;
  }
  if (started.pipe_reader >= 0) {
    // Reads what the pipe is to take, then closes it, as head -c would.
    std::string taken;
    char buffer[4096];
    while (static_cast<long>(taken.size()) < started.pipe_bytes) {
      const auto wanted = std::min<std::size_t>(
          sizeof buffer, static_cast<std::size_t>(started.pipe_bytes) - taken.size());
      const ssize_t n = read(started.pipe_reader, buffer, wanted);
      if (n <= 0) break;
      taken.append(buffer, static_cast<std::size_t>(n));
    }
    close(started.pipe_reader);
    started.pipe_reader = -1;
    result.out = taken;
  }
  int status = started.wait_status;
  if (!started.ended && (started.pid < 0 || waitpid(started.pid, &status, 0) != started.pid)) {
    return result;
  }
  started.pid = -1;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (started.pipe_bytes < 0 && result.out.empty()) result.out = read_file(started.out_path);
  result.err = read_file(started.err_path);
#ifdef VANTLEPACK_EMULATOR
  // The emulator tells of a signal that dumps core (SIGQUIT) on standard error;
  // the program itself said nothing.
  const std::string::size_type said = result.err.find("qemu: uncaught target signal");
  if (said != std::string::npos) {
    const std::string::size_type line_end = result.err.find('\n', said);
    result.err.erase(said, line_end == std::string::npos ? line_end : line_end + 1 - said);
  }
#endif
  return result;
}

void type_on_terminal(const started_program& started, const std::string& keys) {
  for (std::size_t at = 0; at < keys.size();) {
    const ssize_t n = write(started.terminal, keys.data() + at, keys.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

bool await(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool await_end(started_program& started, double seconds) {
  if (started.ended) return true;
  if (started.pid < 0) return false;
  return await(
      [&started] {
        started.ended = waitpid(started.pid, &started.wait_status, WNOHANG) == started.pid;
        return started.ended;
      },
      seconds);
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const run_options& options) {
  started_program started = start_program(program, args, cwd, options);
  return finish_program(started);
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
