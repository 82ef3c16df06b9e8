// A terminal's output through a pager, when it is taller than the terminal:
// $VANTLESHOW_PAGER, else $PAGER, else less, with LESS=FRX unless LESS is
// set; an empty value or "cat" means none. The pages are held back until a
// screenful has come: a shorter output goes straight to the terminal.
#ifndef VANTLEPACK_SHOW_PAGER_H_
#define VANTLEPACK_SHOW_PAGER_H_

#include <cstdio>

namespace vantlepack {

// The terminal's size: from the terminal itself, else $COLUMNS and $LINES,
// else 80 by 24.
struct terminal_size {
  int columns;
  int rows;
};
terminal_size size_of_terminal();

// Returns a stream that takes the pages and pages them, or null when there
// is no pager to use (none set, or its program not found on PATH).
// Requires: standard output is a terminal, and nothing has been written to
// it yet.
std::FILE* open_pager_stream();

// True once the pages have gone to a pager: the output was taller than the
// terminal, and the pager started.
bool pager_started();

// True once the pager has ended before the pages did: the reader quit it,
// which is no failure, and the run stops.
bool pager_quit();

// Flushes and closes the stream, and waits for the pager to end. Returns
// false when a write to the terminal itself failed.
bool close_pager_stream(std::FILE* pages);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_PAGER_H_
