// make_page_source SEED MEBIBYTES FILE: writes a generated page source of at
// least MEBIBYTES MiB to FILE.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/page_source_generator.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::printf("usage: make_page_source SEED MEBIBYTES FILE\n");
    return 2;
  }
  const auto seed = std::strtoull(argv[1], nullptr, 10);
  // Shifting by 20 turns MiB into bytes: 3 gives 3145728. Text that is not a number reads as 0,
  // which leaves the file empty.
  const std::size_t total = std::strtoull(argv[2], nullptr, 10) << 20;
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::printf("make_page_source: cannot create %s\n", argv[3]);
    return 1;
  }
  // One generator serves every chunk, so page numbers run on from one to the next.
  vantlepack::bench::page_generator g{seed};
  std::string chunk;
  std::size_t written = 0;
  while (written < total) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) vantlepack::bench::append_page(g, chunk);
    written += std::fwrite(chunk.data(), 1, chunk.size(), out);
  }
  // Buffered bytes may reach the file only here, so a failed close fails the run.
  return std::fclose(out) == 0 ? 0 : 1;
}
