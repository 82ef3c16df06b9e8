// What vantleshow is asked to do: its options, read from the command line.
#ifndef VANTLEPACK_SHOW_OPTIONS_H_
#define VANTLEPACK_SHOW_OPTIONS_H_

#include "encoding/finding.h"
#include "show/selection.h"

namespace vantlepack {

// vantleshow's modes: what it makes of the pages it reads. A mode is added
// here, in its description (options.cc) and in the one switch of output.cc,
// which the compiler holds to every mode.
enum class output_mode {
  pictures,  // each page as a display shows it: the default
  check,     // no pages: what a source loses, or the damage in records
  list,      // each page as one line
  html,      // a contact sheet of every page, for a browser
  source,    // each page as page source text
  fix,       // each source as its text with what cannot change its meaning mended
};
inline constexpr int output_modes = 6;

// How findings (and, for a list, pages) are written.
enum class output_format {
  text,   // lines on standard error, as a compiler's
  json,   // a JSON object a line on standard output
  sarif,  // one SARIF log on standard output
};

// What the options, the input and the output know of a mode.
struct mode_description {
  output_mode mode;
  const char* name;  // its long option, "html" for --html; null for the default
  char letter;       // its short option, 0 for none
  // A page's warnings are held for the output (the contact sheet lists them
  // with the page), not told on standard error.
  bool holds_warnings;
  bool shows_pages;  // writes pages to standard output, so a terminal may page them
  // May be given with --check, which then fails the run on anything lost.
  bool with_check;
};

// The description of `mode`.
const mode_description& describe(output_mode mode);

enum class input_kind {
  detect,   // by the name (.bin), else by the first two bytes
  records,  // every FILE a page record file
  source,   // every FILE a page source
};

struct show_options {
  output_mode mode = output_mode::pictures;  // one mode: see parse_options
  input_kind kind = input_kind::detect;
  bool check = false;                   // anything a source loses fails the run, in any mode
  bool highlight = false;               // unprintable cells in reverse video
  int columns = 0;                      // pictures side by side; 0: as many as the terminal fits
  bool pager = true;                    // a terminal's output may go through a pager
  page_selection* selection = nullptr;  // the pages to show
  output_format format = output_format::text;
  finding_set ignored = 0;           // kinds neither told nor failing the run
  const char* stdin_name = nullptr;  // the name that findings of "-" carry; null for "-"
  bool in_place = false;             // --fix rewrites each file rather than printing it
};

// Reads the options of argv into `o`. Returns -1 when the program is to go
// on with the files from argv[first_file] on (there is at least one), or the
// status to end with at once: after --help or --version (0, or 2 when that
// output could not be written), or after a usage error, told on standard
// error (2). --list-checks prints its list and ends so. Option texts from the command line are
// escaped in its messages.
int parse_options(int argc, char** argv, show_options& o, int& first_file);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_OPTIONS_H_
