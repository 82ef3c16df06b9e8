// What vantleshow is asked to do: its options, read from the command line.
#ifndef VANTLEPACK_SHOW_OPTIONS_H_
#define VANTLEPACK_SHOW_OPTIONS_H_

namespace vantlepack {

enum class output_mode {
  pictures,  // each page as a display shows it
  source,    // each page as page source text
  check,     // no pages: what a source loses, or a record file's damage
};

enum class input_kind {
  detect,   // by the name (.bin), else by the first two bytes
  records,  // every FILE a page record file
  source,   // every FILE a page source
};

struct show_options {
  output_mode mode = output_mode::pictures;
  input_kind kind = input_kind::detect;
  bool highlight = false;  // unprintable cells in reverse video
};

// Reads the options of argv into `o`. Returns -1 when the program is to go
// on with the files from argv[first_file] on (there is at least one), or the
// status to end with at once: after --help or --version (0, or 2 when that
// output could not be written), or after a usage error, told on standard
// error (2). Option texts from the command line are escaped in its messages.
int parse_options(int argc, char** argv, show_options& o, int& first_file);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_OPTIONS_H_
