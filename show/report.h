// vantleshow's two outputs: pages on standard output, diagnostics on
// standard error, both buffered, and how the run ends when either fails.
//
// Whichever was written last is flushed before the other is written to, so
// that on a terminal each diagnostic stands beside its page. A write of
// standard output that fails ends the run: there is no one to show pages to.
#ifndef VANTLEPACK_SHOW_REPORT_H_
#define VANTLEPACK_SHOW_REPORT_H_

#include <cstddef>
#include <cstdio>

#include "encoding/finding.h"
#include "encoding/source_check.h"

namespace vantlepack {

inline constexpr int exit_ok = 0;
inline constexpr int exit_lost = 1;
inline constexpr int exit_trouble = 2;

inline constexpr char program[] = "vantleshow";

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

// "FILE:LINE:COLUMN: warning: MESSAGE; FIX [ID]", without ":COLUMN" for a
// finding about a whole page: a check of a large source may warn on every
// few lines, so the lines are held and written many at a time, before
// anything else goes to standard error and whenever a page is flushed.
void print_finding(const char* label, std::size_t label_size, const finding& f);

// Writes the warnings held, before a write to standard error that does not
// start with start_diagnostic.
void end_findings();

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_REPORT_H_
