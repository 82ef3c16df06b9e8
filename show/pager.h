// A terminal's output through a pager, when it is taller than the terminal:
// $VANTLESHOW_PAGER, else $PAGER, else less, with LESS=FRX unless LESS is
// set; an empty value or "cat" means none. The pages are held back until a
// screenful has come: a shorter output goes straight to the terminal.
//
// While the pager runs, Ctrl-C and Ctrl-\ are the pager's to take, and a
// fatal SIGTERM or SIGHUP closes the pager's pipe and waits for the pager to
// end before the program ends by that signal, so that the pager and the
// shell never fight over the terminal. Once the pager has ended, every
// signal does what it did before the pager started.
#ifndef VANTLEPACK_SHOW_PAGER_H_
#define VANTLEPACK_SHOW_PAGER_H_

#include <cstdio>

namespace vantlepack {

// The terminal's size: from the terminal itself, else $COLUMNS and $LINES
// (a value too large for an int taken as the largest), else 80 by 24.
struct terminal_size {
  int columns;
  int rows;
};
terminal_size size_of_terminal();

// Returns a stream that takes the pages and pages them, or null when there
// is no pager to use (none set, or its program not found on PATH). A pager
// that is found but cannot start is told on standard error, "vantleshow:
// cannot run the pager 'VALUE': REASON", before any page is written, and
// the pages then go to the terminal.
// Requires: standard output is a terminal, and nothing has been written to
// it yet.
std::FILE* open_pager_stream();

// True once the pages have gone to a pager: the output was taller than the
// terminal, and the pager started. It stays true after the pager has ended.
bool pager_started();

// True once the pager has ended before the pages did: the reader quit it,
// which is no failure, and the run stops.
bool pager_quit();

// Flushes and closes the stream, and waits for the pager to end. Returns
// false when a write to the terminal itself failed.
bool close_pager_stream(std::FILE* pages);

// True after close_pager_stream when the pager was a command for the shell
// that the shell could not run (status 126 or 127): that has been told on
// standard error, the pages it was given are lost, and the run ends with
// status 2.
bool pager_could_not_run();

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_PAGER_H_
