// Runs vantleshow's command line over arbitrary bytes, as a page source and
// as a record file, in every mode, with its outputs on /dev/null: no crash,
// no sanitizer report, no leak and no growth (libFuzzer's memory limit).
// The first byte picks the mode (from the modes' own descriptions, so a new
// mode is fuzzed as soon as it is described), the kind, and whether --check
// joins a mode that takes it; the rest is the file.
#include <fcntl.h>
#include <unistd.h>

#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "show/command_line.h"
#include "show/options.h"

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

  using vantlepack::output_modes;
  const int pick = data[0];
  const auto& mode =
      vantlepack::describe(static_cast<vantlepack::output_mode>(pick % output_modes));
  static const char* const kinds[] = {"-r", "-t", nullptr};
  const char* kind = kinds[pick / output_modes % 3];
  const bool with_check = pick / (output_modes * 3) % 2 == 1 && mode.with_check;
  char program[] = "vantleshow";
  std::string words[4];
  char* argv[6] = {program};
  int argc = 1;
  if (mode.name != nullptr) argv[argc++] = (words[0] = std::string("--") + mode.name).data();
  if (with_check) argv[argc++] = (words[1] = "--check").data();
  if (kind != nullptr) argv[argc++] = (words[2] = kind).data();
  argv[argc++] = (words[3] = path).data();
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
