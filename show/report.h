// vantleshow's two outputs: pages on standard output, diagnostics on
// standard error, both buffered, and how the run ends when either fails.
//
// Whichever was written last is flushed before the other is written to, so
// that on a terminal each diagnostic stands beside its page. A write of
// standard output that fails ends the run: there is no one to show pages to.
#ifndef VANTLEPACK_SHOW_REPORT_H_
#define VANTLEPACK_SHOW_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "encoding/byte_classes.h"
#include "encoding/finding.h"
#include "encoding/source_check.h"

namespace vantlepack {

inline constexpr int exit_ok = 0;
inline constexpr int exit_lost = 1;
inline constexpr int exit_trouble = 2;

inline constexpr char program[] = "vantleshow";

// The decimal digits of a number from 0 to decimal_word_limit - 1 as the
// bytes of a word, the first digit in the lowest byte, and their count: a
// finding's line is put together from whole stores, the bytes after the
// digits being slack that the next store overwrites.
struct decimal_digits {
  std::uint64_t bytes;
  int count;
};

inline constexpr long decimal_word_limit = 100000000;

inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The two digits of n, below 100, as the two lowest bytes of a word, the
// first the lowest.
inline std::uint64_t digit_pair(std::uint32_t n) {
  return static_cast<unsigned char>(digit_pairs[2 * n]) |
         std::uint64_t{static_cast<unsigned char>(digit_pairs[2 * n + 1])} << 8;
}

// Copies the n bytes at `from` to `to` in one step of `step` bytes when
// they fit it, which both sides have room for. Returns the end of the n.
template <std::size_t step>
char* copy_part(char* to, const char* from, std::size_t n) {
  if (n <= step) {
    std::memcpy(to, from, step);
  } else {
    std::memcpy(to, from, n);
  }
  return to + n;
}

// Stores the digits' word at `to`, its lowest byte first, on a machine of
// either byte order.
inline void store_digits(char* to, std::uint64_t word) {
  store_word(reinterpret_cast<unsigned char*>(to), word);
}

// Requires: 0 <= n < decimal_word_limit.
inline decimal_digits decimal_word(long n) {
  const auto v = static_cast<std::uint32_t>(n);
  // Most columns have one digit or two.
  if (v < 10) return {'0' + std::uint64_t{v}, 1};
  if (v < 100) return {digit_pair(v), 2};
  const std::uint32_t high = v / 10000;
  const std::uint32_t low = v % 10000;
  const std::uint64_t eight = digit_pair(high / 100) | digit_pair(high % 100) << 16 |
                              digit_pair(low / 100) << 32 | digit_pair(low % 100) << 48;
  const int count =
      3 + (v >= 1000) + (v >= 10000) + (v >= 100000) + (v >= 1000000) + (v >= 10000000);
  // The leading zeros are the word's first bytes.
  return {eight >> (8 * (8 - count)), count};
}

// Sets both streams' buffers and notes how standard output started: closed
// (it was reopened on /dev/null, so that no file takes its descriptor) or
// a terminal. With `may_page`, a terminal's pages go through a pager when
// they are taller than it (see pager.h).
void start_report(bool stdout_was_closed, bool may_page);

// True when standard output is a terminal.
bool pages_on_terminal();

// The stream that the pages go to: standard output, or its pager.
std::FILE* pages_stream();

// Before pages are written to standard output, and before a diagnostic is
// written to standard error.
void start_pages();
void start_diagnostic();

// After a page and what was told of it: with `live` (a terminal, or an
// input read as its bytes come), both streams are flushed, so that the page
// shows now rather than once a buffer is full. Notes a failed write.
void end_page(bool live);

// Writes the n bytes at `bytes` to the pages' stream after what its buffer
// holds, straight to its descriptor, for an output that puts many lines
// together itself; a failure is noted as one of the stream's.
void write_pages(const char* bytes, std::size_t n);

// True once a write of standard output has failed, or the reader has quit
// the pager: the run is to stop.
bool pages_lost();

// Ends the run with `status`, or with 2 when standard output failed, told
// as "vantleshow: write error: REASON" unless it was a closed pipe; waits
// for a pager to end, which is no failure however early it ends.
int finish_report(int status);

// Writes `text` escaped, as every name and path from outside is: see escape.h.
void print_escaped(std::FILE* out, const char* text);

// A file's name as diagnostics and headers show it: escaped. Made once per
// file, in storage of its own that lasts until the next call.
const char* file_label(const char* file);

// "vantleshow: FILE: WHAT".
void warn_trouble(const char* label, const char* what);

// From the call on, when the pages go through a pager and standard error is
// a terminal too, the warnings about a page source go into the pages' stream, each beside its page
// as standard error would show it on the terminal, rather than above the pager where they would
// scroll away; finish_report then tells, once the pager has ended, "vantleshow: FILE: N warnings"
// for each file that had any. For a mode that shows pages; without the call, warnings go to
// standard error.
void warnings_beside_pages();

// Before a warning about a page source is written: returns the stream it
// goes to, standard error or, as above, the pages' stream.
std::FILE* start_warning();

// "FILE:LINE:COLUMN: warning: MESSAGE; FIX [ID]", without ":COLUMN" for a
// finding about a whole page: a check of a large source may warn on every
// few lines, so the lines are held and written many at a time, before
// anything else goes to standard error and whenever a page is flushed.
void print_finding(const char* label, std::size_t label_size, const finding& f);

// As print_finding, for a finding of `kind` with the kind's own texts, at
// `line` and `column` (0 for a whole page): the common case, made short.
void print_kind_finding(const char* label, std::size_t label_size, finding_kind kind, long line,
                        long column);

// Writes the warnings held, before a write to standard error that does not
// start with start_diagnostic (or to the pages' stream, where they go).
void end_findings();

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_REPORT_H_
