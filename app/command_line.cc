#include "app/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/output_name.h"
#include "app/version.h"
#include "encoding/page_encoder.h"

namespace vantlepack {

namespace {

constexpr int exit_failure = -1;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the output file, but only while `path` still names the regular file
// that was opened; a symlink or a device there is left alone.
void remove_output(const char* path, const struct stat& opened) {
  struct stat now;
  if (S_ISREG(opened.st_mode) && lstat(path, &now) == 0 && S_ISREG(now.st_mode) &&
      same_file(now, opened)) {
    unlink(path);
  }
}

// Converts the open input to output_path, and returns the exit status.
int convert(const char* input_path, std::FILE* in, const struct stat& in_stat,
            const char* output_path) {
  std::printf("Output filename is %s.\n", output_path);

  // Opening the output truncates it; were it the input, the input would be
  // lost before a byte of it was read.
  struct stat out_stat;
  if (stat(output_path, &out_stat) == 0 && same_file(out_stat, in_stat)) {
    std::printf("vantlepack: Output would overwrite the input - '%s'.\n", output_path);
    return exit_failure;
  }

  // Write only: a FIFO at the output path then waits for its reader, where a
  // read end of our own would swallow the records and lose them at exit.
  std::FILE* out = std::fopen(output_path, "wb");
  if (out == nullptr || fstat(fileno(out), &out_stat) != 0) {
    if (out != nullptr) std::fclose(out);
    std::printf("vantlepack: Could not open file - '%s'.\n", output_path);
    return exit_failure;
  }

  // Records leave encode_pages gathered in 64 KiB blocks: a buffer of the
  // stream's own would only copy them once more.
  std::setvbuf(out, nullptr, _IONBF, 0);
  const encode_status status = encode_pages(in, out);
  bool written = status != encode_status::write_failed;
  written = std::fflush(out) == 0 && written;
  written = std::fclose(out) == 0 && written;

  if (status == encode_status::read_failed) {
    std::printf("vantlepack: Could not read file - '%s'.\n", input_path);
  } else if (!written) {
    std::printf("vantlepack: Could not write file - '%s'.\n", output_path);
  } else {
    return 0;
  }
  remove_output(output_path, out_stat);
  return exit_failure;
}

}  // namespace

void print_usage() {
  std::printf("Usage: vantlepack <file>\n\nvantlepack page record converter, Version %s\n",
              vantlepack_version);
}

int vantlepack_main(int argc, char** argv) {
  // Were standard output closed, the output file would take its descriptor,
  // and the messages would be written into the records.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) return exit_failure;
  }
  // Under a file size limit a write then fails, and is reported, where the
  // signal would end the program and leave a partial file behind.
  std::signal(SIGXFSZ, SIG_IGN);

  if (argc < 2) {
    print_usage();
    return 0;
  }
  const char* input_path = argv[1];

  std::FILE* in = std::fopen(input_path, "rb");
  struct stat in_stat;
  // A directory opens, but no read of it ever succeeds.
  if (in == nullptr || fstat(fileno(in), &in_stat) != 0 || S_ISDIR(in_stat.st_mode)) {
    if (in != nullptr) std::fclose(in);
    std::printf("vantlepack: Could not open file - '%s'.\n", input_path);
    return exit_failure;
  }

  char* output_path = make_output_name(input_path);
  int status = exit_failure;
  if (output_path == nullptr) {
    std::printf("vantlepack: Out of memory.\n");
  } else {
    status = convert(input_path, in, in_stat, output_path);
  }
  std::fclose(in);
  std::free(output_path);
  return status;
}

}  // namespace vantlepack
