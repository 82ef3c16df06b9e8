// The library's reading side against the conversion, all in memory, on the
// realistic source: every record of it decoded and written back as source
// text (vantlepack_decode_record and vantlepack_write_source), and the
// source converted into those records (vantlepack_convert). Each reports
// the source's bytes a second, so that the two read as one ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/page_source_generator.h"
#include "vantlepack.h"

namespace {

const std::string& source() {
  static const std::string s = vantlepack::bench::make_page_source(1, 32u << 20);
  return s;
}

// Converts `text` with the library into `out`; returns the records written,
// or an error. The text is read where it lies (a stream opened for reading
// never writes to it), so that no copy of it is timed with the conversion.
long convert(const std::string& text, std::string& out) {
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  std::FILE* records = fmemopen(out.data(), out.size(), "wb");
  long n = VANTLEPACK_ERROR_ARGUMENT;
  if (in != nullptr && records != nullptr) n = vantlepack_convert(in, records, nullptr);
  if (records != nullptr) out.resize(static_cast<std::size_t>(std::ftell(records)));
  if (in != nullptr) std::fclose(in);
  if (records != nullptr) std::fclose(records);
  return n;
}

const std::string& records() {
  static const std::string r = [] {
    std::string out(source().size() + (1u << 20), '\0');
    if (convert(source(), out) <= 0) out.clear();
    return out;
  }();
  return r;
}

void bm_convert_source(benchmark::State& state) {
  std::string out(source().size() + (1u << 20), '\0');
  for (auto _ : state) {
    out.resize(source().size() + (1u << 20));
    if (convert(source(), out) <= 0) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source().size()));
}
BENCHMARK(bm_convert_source)->Unit(benchmark::kMillisecond);

void bm_decode_and_write_source(benchmark::State& state) {
  const std::string& r = records();
  if (r.empty()) state.SkipWithError("no records");
  const auto* bytes = reinterpret_cast<const unsigned char*>(r.data());
  vantlepack_page page;
  char text[VANTLEPACK_SOURCE_MAX];
  std::size_t written = 0;
  for (auto _ : state) {
    written = 0;
    for (std::size_t at = 0; at < r.size();) {
      const long length = vantlepack_decode_record(bytes + at, r.size() - at, &page);
      const long size = length > 0 ? vantlepack_write_source(&page, text, sizeof text) : -1;
      if (size < 0) {
        state.SkipWithError("a record did not decode or write back");
        break;
      }
      benchmark::DoNotOptimize(text);
      written += static_cast<std::size_t>(size);
      at += static_cast<std::size_t>(length);
    }
  }
  state.counters["text_bytes"] = static_cast<double>(written);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source().size()));
}
BENCHMARK(bm_decode_and_write_source)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
