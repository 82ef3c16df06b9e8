#include "app/command_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/output_name.h"
#include "app/version.h"
#include "encoding/escape.h"
#include "encoding/page_encoder.h"

namespace vantlepack {

namespace {

constexpr int exit_failure = -1;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when descriptor fd is open on the regular file `file`.
bool descriptor_is(int fd, const struct stat& file) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && same_file(st, file);
}

// What the end of the run needs to know about standard output. A run prints
// at most one failure message; it is kept while standard output may have
// lost it, so that standard error can carry it instead.
struct stdout_state {
  bool closed;  // descriptor 1 was closed when the program started
  bool failed;
  const char* lost_format;  // nullptr while no failure message was lost
  const char* lost_argument;
};
stdout_state stdout_report;

// The files of the run, which standard error must never write into, and the
// derived path, which a lost failure message may still name at the end.
struct run_files {
  const char* input_path;  // nullptr when there is no argument
  bool have_input;
  struct stat input;
  bool have_output;
  struct stat output;
  char* output_path;
};
run_files files;

// A terminal shows standard output: names and paths from outside are escaped
// in the messages there, and only there, so that pipes and files get their
// bytes as they are.
bool stdout_is_terminal;

// Prints `format`, whose one %s takes `argument`, with the argument escaped
// when `escape` says: a name or a path that holds control bytes must not
// drive the terminal that shows it.
void print_message(std::FILE* out, const char* format, const char* argument, bool escape) {
  if (!escape) {
    std::fprintf(out, format, argument);
    return;
  }
  const char* at = std::strstr(format, "%s");
  std::fwrite(format, 1, static_cast<std::size_t>(at - format), out);
  write_escaped(out, argument, quotes::kept);
  std::fputs(at + 2, out);
}

// Notes a failure of standard output so far, and clears it so that the next
// write can be judged on its own.
void note_stdout_failure() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    stdout_report.failed = true;
    std::clearerr(stdout);
  }
}

// Prints the run's failure message on standard output at once, and keeps it
// for standard error if standard output does not take it.
void print_failure(const char* format, const char* argument) {
  note_stdout_failure();
  print_message(stdout, format, argument, stdout_is_terminal);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || stdout_report.closed) {
    stdout_report.failed = true;
    stdout_report.lost_format = format;
    stdout_report.lost_argument = argument;
  }
}

// True when descriptor fd is open on the regular file that `path` names.
bool descriptor_names(int fd, const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && descriptor_is(fd, st);
}

// Standard error would change the input or damage the records were it one of
// them (vantlepack x.txt 2>>x.txt, or 2>>x.bin): then it is left alone. That
// holds for the file at the output path too, opened or not yet.
bool stderr_writable() {
  if (files.have_input ? descriptor_is(2, files.input) : descriptor_names(2, files.input_path)) {
    return false;
  }
  if (files.have_output && descriptor_is(2, files.output)) return false;
  if (files.input_path == nullptr) return true;
  if (files.output_path != nullptr) return !descriptor_names(2, files.output_path);
  char* output_path = make_output_name(files.input_path);
  const bool writable = !descriptor_names(2, output_path);
  std::free(output_path);
  return writable;
}

// Refuses a run whose standard output is one of the run's own files, telling
// so on standard error unless that is one of them too.
int refuse_stdout(const char* format, const char* argument) {
  if (stderr_writable()) print_message(stderr, format, argument, true);
  return exit_failure;
}

// Ends the run: a standard output that failed anywhere makes it a failure,
// told on standard error with whatever failure message was lost with it.
int finish_run(int status) {
  note_stdout_failure();
  if (!stdout_report.failed) return status;
  if (stderr_writable()) {
    std::fputs("vantlepack: Could not write standard output.\n", stderr);
    if (stdout_report.lost_format != nullptr) {
      print_message(stderr, stdout_report.lost_format, stdout_report.lost_argument, true);
    }
  }
  return exit_failure;
}

// The signals that end a run from outside. One that arrives while the output
// is incomplete empties and removes it before the process ends by it.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

enum output_phase : int {
  no_output,  // nothing of the output to undo
  writing,    // output.fd is open on it, and its records may be partial
  closing,    // its records have all been written, but the close has not succeeded
  created,    // this run made it, and waits for the lock that another run took on it
};

// What undoing the output needs. The signal handler reads it, so it lives in
// static storage, and `phase` is set only once the rest is in place.
struct output_file {
  const char* path;
  struct stat opened;
  volatile std::sig_atomic_t fd;
  volatile std::sig_atomic_t phase;
};
output_file output;

// Removes the output while its path still names the regular file that was
// opened: never a link to it, nor a file put there since. Async-signal-safe.
void unlink_output() {
  struct stat now;
  if (lstat(output.path, &now) == 0 && S_ISREG(now.st_mode) && same_file(now, output.opened)) {
    unlink(output.path);
  }
}

// The epoch, so that make takes whatever cannot be removed for out of date.
constexpr struct timespec epoch[2] = {{0, 0}, {0, 0}};

// Empties the output through `fd`, so that no partial record survives under
// any name of it, dates it the epoch, and removes it. A FIFO or a device is
// left alone. Async-signal-safe.
void discard_output(int fd) {
  if (!S_ISREG(output.opened.st_mode)) return;
  ftruncate(fd, 0);
  futimens(fd, epoch);  // fails, harmlessly, when the file is not ours
  unlink_output();
}

// As discard_output, when the close has failed and only the path is left.
void discard_output_by_path() {
  struct stat now;
  if (S_ISREG(output.opened.st_mode) && stat(output.path, &now) == 0 &&
      same_file(now, output.opened)) {
    truncate(output.path, 0);
    utimensat(AT_FDCWD, output.path, epoch, 0);
  }
  unlink_output();
}

void on_ending_signal(int signal_number) {
  if (output.phase == writing) {
    discard_output(output.fd);
  } else if (output.phase == closing) {
    unlink_output();
  } else if (output.phase == created) {
    // Not one record is in it yet: it goes, rather than pass for up to date.
    struct stat now;
    if (fstat(output.fd, &now) == 0 && now.st_size == 0) unlink_output();
  }
  // The caller is to see the signal itself; it is delivered as the handler
  // returns, since it is blocked until then.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Catches the ending signals, but only those that the caller did not ignore
// (nohup, a background job): they stay ignored.
void catch_ending_signals() {
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  for (const int s : ending_signals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  for (const int s : ending_signals) {
    struct sigaction previous {};
    if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      sigaction(s, &action, nullptr);
    }
  }
}

// Holds the ending signals back while the output's state changes, so that
// the handler never sees it half made; returns the mask to restore.
sigset_t hold_ending_signals() {
  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  for (const int s : ending_signals) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &previous);
  return previous;
}

void release_ending_signals(const sigset_t& previous) {
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Says, once, that the run waits for another one to finish the output.
void tell_of_waiting() {
  if (stderr_writable()) {
    print_message(stderr, "vantlepack: waiting for another run to finish '%s'\n", output.path,
                  true);
  }
}

// Takes the lock that serialises the runs that write one output, if no other
// run holds it. A file system that keeps no locks counts as taken: such an
// output is written without, as it always was.
bool take_lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// How long a run waits in silence for another's lock, in polls of 10 ms.
constexpr int silent_polls = 100;

// Waits for the lock that another run holds, saying so after a second, when
// the wait is no longer a short one; make and its jobs rely on the wait.
void wait_for_lock(int fd) {
  constexpr struct timespec poll = {0, 10'000'000};
  for (int i = 0; i < silent_polls; ++i) {
    nanosleep(&poll, nullptr);
    if (take_lock(fd)) return;
  }
  tell_of_waiting();
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Opens output.path for writing only, created or emptied, and makes it the
// output to undo. Returns the stream, or nullptr when it cannot be opened.
// Two runs that write one output (x.txt and x.md both make x.bin) take turns:
// a regular file is emptied only once this run holds its lock, and only if
// the path still names it, as the run before may have removed it.
std::FILE* open_output() {
  // Write only: a FIFO at the output path then waits for its reader, where a
  // read end of our own would swallow the records and lose them at exit.
  constexpr int flags = O_WRONLY | O_CLOEXEC;
  constexpr mode_t mode = 0666;
  for (;;) {
    // Signals are held from before the file is created until it is the output
    // to undo, so that one arriving meanwhile still removes it: a file made
    // here is locked at once, with them held. A FIFO without a reader is not
    // waited for with signals held: it is first opened without waiting, and
    // when that fails, waited for with them free; it is never removed. Nor is
    // another run's lock: while it holds one, the file is that run's, and only
    // one that this run made, still empty, goes with a signal.
    sigset_t previous = hold_ending_signals();
    int fd = open(output.path, flags | O_CREAT | O_EXCL | O_NONBLOCK, mode);
    const bool made_here = fd >= 0;
    if (!made_here && errno == EEXIST) {
      // Through a link that leads nowhere, this open makes the file too.
      fd = open(output.path, flags | O_CREAT | O_NONBLOCK, mode);
    }
    if (fd < 0 && (errno == ENXIO || errno == EWOULDBLOCK)) {
      release_ending_signals(previous);
      fd = open(output.path, flags);
      previous = hold_ending_signals();
      if (fd < 0 && errno == ENOENT) {
        release_ending_signals(previous);
        continue;
      }
    } else if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    struct stat opened;
    bool ready = fd >= 0 && fstat(fd, &opened) == 0;
    if (ready && S_ISREG(opened.st_mode)) {
      if (!take_lock(fd)) {
        if (made_here) {
          output.opened = opened;
          output.fd = fd;
          output.phase = created;
        }
        release_ending_signals(previous);
        wait_for_lock(fd);
        previous = hold_ending_signals();
        output.phase = no_output;
      }
      struct stat now;
      if (stat(output.path, &now) != 0 || !same_file(now, opened)) {
        close(fd);
        release_ending_signals(previous);
        continue;
      }
      ready = ftruncate(fd, 0) == 0 && fstat(fd, &opened) == 0;
    }
    std::FILE* out = nullptr;
    if (ready) {
      output.opened = opened;
      output.fd = fd;
      output.phase = writing;
      out = fdopen(fd, "wb");
      if (out == nullptr) {
        discard_output(fd);
        output.phase = no_output;
      }
    }
    if (out == nullptr && fd >= 0) close(fd);
    release_ending_signals(previous);
    if (out != nullptr) {
      files.have_output = true;
      files.output = output.opened;
    }
    return out;
  }
}

// Closes the output after a failure: its records may be partial, so none of
// them is left behind.
void close_incomplete_output(std::FILE* out) {
  if (!S_ISREG(output.opened.st_mode)) {
    // Nothing to undo, and the close may wait for a FIFO's reader.
    output.phase = no_output;
    std::fclose(out);
    return;
  }
  const sigset_t previous = hold_ending_signals();
  // The close writes out what the buffer still holds; a second descriptor
  // keeps the file reachable to empty it afterwards.
  const int kept = dup(fileno(out));
  std::fclose(out);
  output.phase = no_output;
  if (kept >= 0) {
    discard_output(kept);
    close(kept);
  } else {
    discard_output_by_path();
  }
  release_ending_signals(previous);
}

// Closes a complete output. Returns false when the close failed, and the
// output is then undone.
bool close_complete_output(std::FILE* out) {
  output.phase = closing;
  const bool closed = std::fclose(out) == 0;
  const sigset_t previous = hold_ending_signals();
  output.phase = no_output;
  if (!closed) discard_output_by_path();
  release_ending_signals(previous);
  return closed;
}

// True when standard output is the file at the output path, whatever its
// kind: a FIFO or a device there would mix the messages into the records on
// their way to the reader. Only /dev/null takes both harmlessly.
bool stdout_is_output(const struct stat& out_stat) {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0 || !same_file(st, out_stat)) return false;
  struct stat null_device;
  return !(S_ISCHR(st.st_mode) && stat("/dev/null", &null_device) == 0 &&
           same_file(st, null_device));
}

// Converts the open input to output_path, and returns the exit status.
int convert(const char* input_path, std::FILE* in, const struct stat& in_stat,
            const char* output_path) {
  // Standard output redirected to the output (vantlepack x.txt >x.bin): the
  // messages would be written over the records.
  struct stat out_stat;
  const bool output_exists = stat(output_path, &out_stat) == 0;
  if (output_exists && stdout_is_output(out_stat)) {
    // Emptied by the shell's > before we ran, it would pass for up to date
    // with make: dated the epoch, it is made again next time.
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
      futimens(STDOUT_FILENO, epoch);
    }
    return refuse_stdout("vantlepack: Standard output is the output file - '%s'.\n", output_path);
  }

  print_message(stdout, "Output filename is %s.\n", output_path, stdout_is_terminal);

  // Opening the output truncates it; were it the input, the input would be
  // lost before a byte of it was read.
  if (output_exists && same_file(out_stat, in_stat)) {
    print_failure("vantlepack: Output would overwrite the input - '%s'.\n", output_path);
    return exit_failure;
  }

  output.path = output_path;
  catch_ending_signals();
  std::FILE* out = open_output();
  if (out == nullptr) {
    print_failure("vantlepack: Could not open file - '%s'.\n", output_path);
    return exit_failure;
  }

  // Records leave encode_pages gathered in 64 KiB blocks: a buffer of the
  // stream's own would only copy them once more.
  std::setvbuf(out, nullptr, _IONBF, 0);
  // Pages that a display reads otherwise are told on standard error, where
  // it is none of the run's files; the lines name the input as given, made
  // safe for a terminal. Without memory for that, they are not told.
  readback_report report{stderr, nullptr, 0, false};
  char* label = nullptr;
  if (stderr_writable()) {
    label =
        static_cast<char*>(std::malloc(max_escaped_bytes_per_byte * std::strlen(input_path) + 1));
    if (label != nullptr) escape_string(label, input_path, quotes::kept);
  }
  report.file = label;
  encode_options options;
  if (label != nullptr) options.report = &report;
  options.escape_names = stdout_is_terminal;
  const encode_status status = encode_pages(in, out, stdout, options);
  std::free(label);
  const bool complete = status == encode_status::ok && std::fflush(out) == 0;
  if (complete) {
    if (close_complete_output(out)) return 0;
  } else {
    close_incomplete_output(out);
  }

  if (status == encode_status::read_failed) {
    print_failure("vantlepack: Could not read file - '%s'.\n", input_path);
  } else {
    print_failure("vantlepack: Could not write file - '%s'.\n", output_path);
  }
  return exit_failure;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    print_usage();
    return 0;
  }
  const char* input_path = argv[1];
  files.input_path = input_path;
  // The usual vantlepack *.txt converts the first file alone: say so, before
  // anything else, rather than let the others pass for converted.
  if (argc > 2 && stderr_writable()) {
    std::fputs("vantlepack: Arguments after the first are ignored.\n", stderr);
  }

  std::FILE* in = std::fopen(input_path, "rb");
  struct stat in_stat;
  // A directory opens, but no read of it ever succeeds.
  if (in == nullptr || fstat(fileno(in), &in_stat) != 0 || S_ISDIR(in_stat.st_mode)) {
    if (in != nullptr) std::fclose(in);
    print_failure("vantlepack: Could not open file - '%s'.\n", input_path);
    return exit_failure;
  }
  files.have_input = true;
  files.input = in_stat;
  // The reader asks for whole blocks, which an unbuffered stream reads in
  // one call each; a buffered one would read each in two and copy the tail.
  std::setvbuf(in, nullptr, _IONBF, 0);

  // Standard output appended to the input (vantlepack x.txt >>x.txt): the
  // reader would take the messages for more pages, and never reach the end.
  if (descriptor_is(1, in_stat)) {
    std::fclose(in);
    return refuse_stdout("vantlepack: Standard output is the input file - '%s'.\n", input_path);
  }

  files.output_path = make_output_name(input_path);
  int status = exit_failure;
  if (files.output_path == nullptr) {
    print_failure("vantlepack: Out of memory.\n", "");
  } else {
    status = convert(input_path, in, in_stat, files.output_path);
  }
  std::fclose(in);
  return status;
}

}  // namespace

void print_usage() {
  std::printf("Usage: vantlepack <file>\n\nvantlepack page record converter, Version %s\n",
              vantlepack_version);
}

int vantlepack_main(int argc, char** argv) {
  stdout_report = {};
  files = {};
  stdout_is_terminal = isatty(STDOUT_FILENO) == 1;
  // The messages leave in gathered blocks, each one write when standard
  // output is unbuffered; through the stream's buffer each would be two.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Were standard output closed, the output file would take its descriptor,
  // and the messages would be written into the records. A closed one takes
  // none of them, which the run reports as a failed standard output.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      if (open("/dev/null", O_RDWR) != fd) return exit_failure;
      if (fd == 1) stdout_report.closed = stdout_report.failed = true;
    }
  }
  // Under a file size limit a write then fails, and is reported, where the
  // signal would end the program and leave a partial file behind. A closed
  // pipe on standard output (vantlepack x.txt | head -c1) fails its writes
  // in the same way, and the conversion still completes its output.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  const int status = finish_run(run(argc, argv));
  std::free(files.output_path);
  files.output_path = nullptr;
  return status;
}

}  // namespace vantlepack
