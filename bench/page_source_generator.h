// Realistic page sources of any size, the same for the same seed: titled
// pages of headings, indented menus, empty and ruled rows, some lines too long
// for a row, CR LF line ends on some pages, a separator after most.
#ifndef VANTLEPACK_BENCH_PAGE_SOURCE_GENERATOR_H_
#define VANTLEPACK_BENCH_PAGE_SOURCE_GENERATOR_H_

#include <cstdint>
#include <string>

namespace vantlepack::bench {

struct page_generator {
  std::uint64_t state;  // the seed, then the generator's own state
  std::uint64_t pages = 0;
};

// Appends one page (its name line, 10 to 26 body lines, and usually a
// separator) to `out`.
void append_page(page_generator& g, std::string& out);

// A whole source of at least `bytes` bytes, made of whole pages.
std::string make_page_source(std::uint64_t seed, std::size_t bytes);

}  // namespace vantlepack::bench

#endif  // VANTLEPACK_BENCH_PAGE_SOURCE_GENERATOR_H_
