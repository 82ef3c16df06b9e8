// Runs vantleshow's command line over arbitrary bytes, as a page source and
// as a record file, in every mode, with its outputs on /dev/null: no crash,
// no sanitizer report, no leak and no growth (libFuzzer's memory limit).
// The first byte picks the mode and the kind; the rest is the file.
#include <fcntl.h>
#include <unistd.h>

#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "show/command_line.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The file the run reads, one per process, removed after each run.
const std::string& input_path() {
  static const std::string path = "/tmp/vantleshow-fuzz-" + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string& path = input_path();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr);
  check(std::fwrite(data + 1, 1, size - 1, file) == size - 1);
  check(std::fclose(file) == 0);

  static const char* const modes[] = {nullptr, "--check", "--source"};
  static const char* const kinds[] = {"-r", "-t", nullptr};
  const char* mode = modes[data[0] % 3];
  const char* kind = kinds[data[0] / 3 % 3];
  char program[] = "vantleshow";
  std::string words[3];
  char* argv[5] = {program};
  int argc = 1;
  if (mode != nullptr) argv[argc++] = (words[0] = mode).data();
  if (kind != nullptr) argv[argc++] = (words[1] = kind).data();
  argv[argc++] = (words[2] = path).data();
  argv[argc] = nullptr;

  // Its pages and diagnostics go nowhere, and getopt starts afresh.
  std::fflush(stdout);
  std::fflush(stderr);
  const int out = dup(STDOUT_FILENO);
  const int err = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  check(out >= 0 && err >= 0 && null >= 0);
  check(dup2(null, STDOUT_FILENO) >= 0 && dup2(null, STDERR_FILENO) >= 0);
  optind = 0;
  const int status = vantlepack::vantleshow_main(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  check(dup2(out, STDOUT_FILENO) >= 0 && dup2(err, STDERR_FILENO) >= 0);
  close(out);
  close(err);
  close(null);
  unlink(path.c_str());
  check(status >= 0 && status <= 2);
  return 0;
}
