// Throughput of encode_pages on in-memory streams.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/page_source_generator.h"
#include "encoding/page_encoder.h"

namespace {

void run(benchmark::State& state, const std::string& source) {
  std::string input = source;
  std::string output(source.size() + (1u << 20), '\0');
  std::FILE* messages = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    std::FILE* in = fmemopen(input.data(), input.size(), "rb");
    std::FILE* out = fmemopen(output.data(), output.size(), "wb");
    if (in == nullptr || out == nullptr ||
        vantlepack::encode_pages(in, out, messages) != vantlepack::encode_status::ok) {
      state.SkipWithError("conversion failed");
    }
    std::fclose(in);
    std::fclose(out);
  }
  std::fclose(messages);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

void bm_realistic_pages(benchmark::State& state) {
  static const std::string source = vantlepack::bench::make_page_source(1, 32u << 20);
  run(state, source);
}
BENCHMARK(bm_realistic_pages)->Unit(benchmark::kMillisecond);

// 32 MiB of pages alike: the name line, `rows` copies of `line`, a separator.
std::string same_pages(const std::string& name, const std::string& line, int rows) {
  std::string s;
  while (s.size() < (32u << 20)) {
    s += name + "\n";
    for (int row = 0; row < rows; ++row) s += line + "\n";
    s += "`\n";
  }
  return s;
}

// Full rows of text: every cell a literal.
void bm_dense_pages(benchmark::State& state) {
  static const std::string source =
      same_pages("DENSE", "The.quick.brown.fox.jumps.over.the.dog", 24);
  run(state, source);
}
BENCHMARK(bm_dense_pages)->Unit(benchmark::kMillisecond);

// Long lines of words: two reads a line, single blanks between words.
void bm_long_lines(benchmark::State& state) {
  static const std::string source = same_pages(
      "LONG", "the quick brown fox jumps over the lazy dog and runs far away into the hills", 8);
  run(state, source);
}
BENCHMARK(bm_long_lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
