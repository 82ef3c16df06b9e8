/*
 * Turns the command line into a show_options, and into either a status to end with or the index of
 * the first FILE. One table describes the modes: the tables that getopt_long reads are filled from
 * it at each call, and the modes met on the line are gathered as flags. Once the last option is
 * read, the flags are resolved to one mode, which is then checked against --format, --in-place and
 * --page, so the order of these options does not matter. A refusal is told on standard error and
 * ends through usage_error.
 */
#include "show/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "show/finding_output.h"
#include "show/report.h"
#include "show/version.h"

namespace vantlepack {

namespace {

// In the order of the enum, which is the order in which a usage error names
// two modes given together.
constexpr mode_description modes[output_modes] = {
    {.mode = output_mode::pictures,
     .name = nullptr,
     .letter = 0,
     .holds_warnings = false,
     .shows_pages = true,
     .with_check = true},
    {.mode = output_mode::check,
     .name = "check",
     .letter = 'c',
     .holds_warnings = false,
     .shows_pages = false,
     .with_check = true},
    {.mode = output_mode::list,
     .name = "list",
     .letter = 'l',
     .holds_warnings = false,
     .shows_pages = true,
     .with_check = true},
    {.mode = output_mode::html,
     .name = "html",
     .letter = 0,
     .holds_warnings = true,
     .shows_pages = true,
     .with_check = false},
    {.mode = output_mode::source,
     .name = "source",
     .letter = 's',
     .holds_warnings = false,
     .shows_pages = true,
     .with_check = false},
    // Its text is for a file or a pipe, byte for byte: never paged.
    {.mode = output_mode::fix,
     .name = "fix",
     .letter = 0,
     .holds_warnings = false,
     .shows_pages = false,
     .with_check = true},
};
// describe and pick_mode index the table by the enum's value, so a row out of place would silently
// give one mode another's name and rules. A row left out fails too: it is zeroed and reads as
// pictures. The loop runs to output_modes, which must therefore grow with the enum.
static_assert(
    [] {
      for (int m = 0; m < output_modes; ++m) {
        if (modes[m].mode != static_cast<output_mode>(m)) return false;
      }
      return true;
    }(),
    "one description for each mode, in the order of the enum");

// The value that getopt_long gives for a mode's option.
int mode_option(int m) { return modes[m].letter != 0 ? modes[m].letter : 256 + m; }

// The text is a printf format whose one conversion takes the program's name: a literal percent
// sign added to it must be doubled.
void print_usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: %s [OPTION]... FILE...\n"
               "Show page record files and page sources as the screens a display shows.\n"
               "With FILE -, read standard input.\n"
               "\n"
               "  -c, --check         print no pages: report what a page source loses, or\n"
               "                      the damage in a page record file\n"
               "  -s, --source        print each page as a page source, not as a picture\n"
               "  -l, --list          print one line for each page, not its picture\n"
               "      --html          print a contact sheet of the pages as an HTML document\n"
               "      --fix           print each page source with what cannot change its\n"
               "                      meaning mended, and report what is left as --check\n"
               "      --in-place      with --fix, rewrite each FILE instead\n"
               "  -p, --page=SELECT   show only the pages that SELECT names: numbers (3),\n"
               "                      ranges (3-7, 5-) and names (STATUS, =2024), with commas\n"
               "  -r, --records       read every FILE as a page record file\n"
               "  -t, --text          read every FILE as a page source\n"
               "      --color[=WHEN]  highlight unprintable cells: WHEN is always, never,\n"
               "                      or auto (the default: only on a terminal)\n"
               "      --columns=N     pictures N side by side (default: as many as the\n"
               "                      terminal fits, and one off a terminal)\n"
               "      --no-pager      never page a terminal's output\n"
               "      --format=FORMAT write findings (and --list's pages) as text, json or\n"
               "                      sarif (--check only)\n"
               "      --ignore=ID,... neither tell nor fail on findings of these kinds\n"
               "      --list-checks   list the kinds of finding, by ID, and exit\n"
               "      --stdin-filename=NAME  the file name that findings of - carry\n"
               "  -h, --help          display this help and exit\n"
               "  -V, --version       output version information and exit\n"
               "\n"
               "A FILE whose name ends in .bin, or whose first two bytes are a record\n"
               "length from 4 to 980, is a page record file; any other is a page source.\n"
               "Warnings about a page source go to standard error beside its pages.\n"
               "Output taller than a terminal goes through $VANTLESHOW_PAGER, $PAGER or less.\n"
               "\n"
               "Exit status: 0 if all is well; 1 if a record file is damaged, a page\n"
               "cannot be read back or written as a source, or --check found something\n"
               "lost; 2 for a usage error, a file that cannot be opened or read, or an\n"
               "output that cannot be written.\n",
               program);
}

// Comes after the message that says what is wrong, and returns the status, so that a caller can
// tell and leave in one statement.
int usage_error() {
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
  return exit_trouble;
}

// "vantleshow: " FIRST 'TEXT' SECOND, the text from the command line escaped.
void tell_option(const char* first, const char* text, const char* second) {
  std::fprintf(stderr, "%s: %s'", program, first);
  print_escaped(stderr, text);
  std::fprintf(stderr, "'%s\n", second);
}

// A null `when` is a bare --color, which counts as "always". An unknown word returns false with
// `highlight` untouched, and the caller tells the error.
bool parse_color(const char* when, bool& highlight) {
  if (when == nullptr || std::strcmp(when, "always") == 0) {
    highlight = true;
  } else if (std::strcmp(when, "never") == 0) {
    highlight = false;
  } else if (std::strcmp(when, "auto") == 0) {
    const char* term = std::getenv("TERM");
    const char* no_color = std::getenv("NO_COLOR");
    // All three must hold: standard output is a terminal, NO_COLOR is unset or empty, and TERM is
    // not "dumb". An unset TERM does not turn highlighting off.
    highlight = isatty(STDOUT_FILENO) == 1 && (no_color == nullptr || *no_color == '\0') &&
                !(term != nullptr && std::strcmp(term, "dumb") == 0);
  } else {
    return false;
  }
  return true;
}

// Tells what getopt_long found wrong, in getopt's own words but escaped. An
// option letter of ours in optopt is a long option given an argument that
// it takes none of; 0 a long option that names none or several of ours;
// any other letter a short option that is none of ours.
void tell_bad_option(const char* word, int bad, const option* long_options) {
  // A valid short letter is not reported as an error here, so 'c' in `bad` means --check=x, not
  // -c. An option without a letter has its number instead, such as 259 for --html=x.
  bool long_option = bad == 0;
  for (const option* l = long_options; l->name != nullptr; ++l) {
    long_option = long_option || l->val == bad;
  }
  if (!long_option) {
    const char letter[2] = {static_cast<char>(bad), '\0'};
    tell_option("invalid option -- ", letter, "");
    return;
  }
  if (bad != 0) {
    tell_option("option ", word, " doesn't allow an argument");
    return;
  }
  const char* equals = std::strchr(word, '=');
  // The length of the name as typed, without its two dashes and any "=value". For "--col=3" the
  // '=' is at 5, so n is 3, and "col" begins both color and columns: ambiguous. "--colour" begins
  // no name and is told as unrecognized.
  const std::size_t n =
      (equals != nullptr ? static_cast<std::size_t>(equals - word) : std::strlen(word)) - 2;
  int named = 0;
  for (const option* l = long_options; l->name != nullptr; ++l) {
    if (std::strncmp(l->name, word + 2, n) == 0) ++named;
  }
  tell_option(named > 1 ? "option " : "unrecognized option ", word,
              named > 1 ? " is ambiguous" : "");
}

// Of the modes given, at most one, but --check beside a mode that takes it.
// Returns the mode, or -1 after telling the two that exclude each other.
int pick_mode(const bool (&given)[output_modes]) {
  const int check = static_cast<int>(output_mode::check);
  int first = -1;
  int last = -1;
  int refuses_check = -1;
  for (int m = 0; m < output_modes; ++m) {
    // The check is left out of first and last, since it may join another mode rather than compete
    // with it.
    if (!given[m] || m == check) continue;
    if (first < 0) first = m;
    last = m;
    // Keeps the last such mode in enum order: with --check, --html and --source all given, the
    // error names --source.
    if (!modes[m].with_check) refuses_check = m;
  }
  int a = -1;
  int b = -1;
  // A refused check is told before two modes that clash. Otherwise first and last differ only when
  // at least two modes besides the check were given; with none, both are -1. Of --list, --html and
  // --source together, the error names the outer two, --list and --source.
  if (given[check] && refuses_check >= 0) {
    a = check;
    b = refuses_check;
  } else if (first != last) {
    a = first;
    b = last;
  }
  // Both names are non-null here: the one mode without a name has no option, so its flag is not
  // set.
  if (a >= 0) {
    std::fprintf(stderr, "%s: --%s and --%s cannot be used together\n", program, modes[a].name,
                 modes[b].name);
    return -1;
  }
  // With --list and --check the mode is list, and the check reaches the caller through its own
  // flag.
  return first >= 0 ? first : given[check] ? check : static_cast<int>(output_mode::pictures);
}

// Takes the exact words only, and leaves `format` as it was on failure. Unlike parse_color, it
// tells the error itself.
bool parse_format(const char* name, output_format& format) {
  if (std::strcmp(name, "text") == 0) {
    format = output_format::text;
  } else if (std::strcmp(name, "json") == 0) {
    format = output_format::json;
  } else if (std::strcmp(name, "sarif") == 0) {
    format = output_format::sarif;
  } else {
    tell_option("invalid argument ", name, " for '--format'");
    std::fputs("Valid arguments are: 'text', 'json', 'sarif'\n", stderr);
    return false;
  }
  return true;
}

// Adds each ID of the comma-separated list to `ignored`.
bool parse_ignored(const char* list, finding_set& ignored) {
  // Each piece runs to the next comma or to the end. An empty piece, as after a trailing comma, is
  // looked up as well, with n = 0. Bits are only added, so a repeated ID changes nothing and
  // several --ignore options add up.
  for (const char* at = list;;) {
    const char* comma = std::strchr(at, ',');
    const std::size_t n = comma != nullptr ? static_cast<std::size_t>(comma - at) : std::strlen(at);
    finding_kind kind{};
    if (!find_kind(at, n, kind)) {
      char id[64];
      // The piece ends at a comma, not at a NUL, so the message needs a copy. The copy is cut to
      // 63 bytes, while the lookup above used the whole piece.
      std::snprintf(id, sizeof id, "%.*s", static_cast<int>(n), at);
      tell_option("unknown check ", id, " for '--ignore' (see --list-checks)");
      return false;
    }
    ignored |= kind_bit(kind);
    if (comma == nullptr) return true;
    at = comma + 1;
  }
}

// A format other than text is for a check or a list, SARIF for a check
// alone; --in-place for --fix alone, which takes no --page.
bool formats_fit(output_mode mode, bool check, const show_options& o) {
  // True also for a check that joins another mode, which is why the tests below look at the mode
  // as well.
  const bool checks = check || mode == output_mode::check;
  // --list --check is refused here because its mode is list. --fix --check passes, to be refused
  // by the test for --fix below.
  if (o.format == output_format::sarif && !(checks && mode != output_mode::list)) {
    std::fprintf(stderr, "%s: --format=sarif is for --check alone\n", program);
    return false;
  }
  if (o.format == output_format::json && !checks && mode != output_mode::list) {
    std::fprintf(stderr, "%s: --format=json is for --check and --list\n", program);
    return false;
  }
  // Reached by --fix --check alone: a plain --fix with json or sarif has already failed above.
  if (o.format != output_format::text && mode == output_mode::fix) {
    std::fprintf(stderr, "%s: --format is for --check and --list\n", program);
    return false;
  }
  if (o.in_place && mode != output_mode::fix) {
    std::fprintf(stderr, "%s: --in-place is for --fix\n", program);
    return false;
  }
  // A fix mends a whole file: a selection would seem to pick pages of it.
  if (o.selection != nullptr && o.selection->count != 0 && mode == output_mode::fix) {
    std::fprintf(stderr, "%s: --page is not for --fix, which mends the whole file\n", program);
    return false;
  }
  return true;
}

}  // namespace

// The reference is into a static table, so it stays good for the whole run.
const mode_description& describe(output_mode mode) { return modes[static_cast<int>(mode)]; }

// Not reentrant: the option tables and the page selection are static, and getopt_long keeps its
// place in globals. A later call empties the selection that an earlier `o` points to. When a
// status is returned, `o` may be partly filled. stdin_name points into argv, which must outlive
// `o`.
int parse_options(int argc, char** argv, show_options& o, int& first_file) {
  enum {
    // Starts above any letter and above the 256 + index that mode_option gives a mode without one
    // (261 for --fix), so no case below can be taken for a mode.
    color_option = 300,
    columns_option,
    no_pager_option,
    format_option,
    ignore_option,
    list_checks_option,
    stdin_filename_option,
    in_place_option
  };
  static const option other_options[] = {
      {"page", required_argument, nullptr, 'p'},
      {"records", no_argument, nullptr, 'r'},
      {"text", no_argument, nullptr, 't'},
      {"color", optional_argument, nullptr, color_option},
      {"columns", required_argument, nullptr, columns_option},
      {"no-pager", no_argument, nullptr, no_pager_option},
      {"format", required_argument, nullptr, format_option},
      {"ignore", required_argument, nullptr, ignore_option},
      {"list-checks", no_argument, nullptr, list_checks_option},
      {"stdin-filename", required_argument, nullptr, stdin_filename_option},
      {"in-place", no_argument, nullptr, in_place_option},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
  };
  // The modes' options, then the others. A leading ':' tells an option that
  // lacks its argument.
  static option long_options[output_modes + std::size(other_options) + 1];
  // Room for the ':', a letter for every mode and the seven bytes copied in below, at most 14 of
  // 22.
  static char short_options[output_modes + 16] = ":";
  int n_long = 0;
  int n_short = 1;
  for (int m = 0; m < output_modes; ++m) {
    if (modes[m].name == nullptr) continue;
    // The long option returns its mode's letter where there is one, so -l and --list reach the
    // loop as the same value.
    long_options[n_long++] = {modes[m].name, no_argument, nullptr, mode_option(m)};
    if (modes[m].letter != 0) short_options[n_short++] = modes[m].letter;
  }
  for (const option& other : other_options) long_options[n_long++] = other;
  // The null name ends the table, both for getopt_long and for the loops of tell_bad_option.
  long_options[n_long] = {nullptr, 0, nullptr, 0};
  // sizeof counts the NUL too, which ends the string.
  std::memcpy(short_options + n_short, "p:rthV", sizeof "p:rthV");

  static page_selection selection;
  // Being static, the selection would otherwise keep the pages of an earlier call.
  selection.count = 0;
  o.selection = &selection;
  // Judged after the loop, so the last --color wins.
  const char* color = "auto";
  bool given[output_modes] = {};
  // getopt_long's own messages would show the option's bytes raw: ours
  // escape them.
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (c == -1) break;
    bool mode = false;
    for (int m = 0; m < output_modes; ++m) {
      // Sets a flag and no more, so a mode given twice is no conflict.
      if (modes[m].name != nullptr && c == mode_option(m)) given[m] = mode = true;
    }
    if (mode) continue;
    switch (c) {
      case 'p':
        if (!add_selection(selection, optarg)) return usage_error();
        break;
      case columns_option: {
        char* end = nullptr;
        const long n = std::strtol(optarg, &end, 10);
        // Refuses an empty argument, trailing text such as "3x", and anything outside 1 to 64. A
        // number too big for a long is caught by the range, since strtol then returns the largest
        // or smallest long. 0 is refused although o.columns uses it for "as many as fit".
        if (*optarg == '\0' || *end != '\0' || n < 1 || n > 64) {
          tell_option("invalid argument ", optarg, " for '--columns': a number from 1 to 64");
          return usage_error();
        }
        o.columns = static_cast<int>(n);
        break;
      }
      case no_pager_option:
        o.pager = false;
        break;
      case format_option:
        if (!parse_format(optarg, o.format)) return usage_error();
        break;
      case ignore_option:
        if (!parse_ignored(optarg, o.ignored)) return usage_error();
        break;
      case list_checks_option:
        print_checks(stdout);
        // The flush brings out a failed write while it can still change the exit status.
        return std::fflush(stdout) == 0 ? exit_ok : exit_trouble;
      case stdin_filename_option:
        o.stdin_name = optarg;
        break;
      case in_place_option:
        o.in_place = true;
        break;
      case 'r':
        o.kind = input_kind::records;
        break;
      case 't':
        o.kind = input_kind::source;
        break;
      case color_option:
        color = optarg;
        break;
      case 'h':
        print_usage(stdout);
        return std::fflush(stdout) == 0 ? exit_ok : exit_trouble;
      case 'V':
        std::printf("%s (vantlepack) %s\n", program, vantleshow_version);
        return std::fflush(stdout) == 0 ? exit_ok : exit_trouble;
      case ':':
        // -p and --page both leave 'p' in optopt, so the word just read decides the wording: "-rp"
        // at the end of the line gets the short form, "--page" the long one.
        if (optopt == 'p' && std::strncmp(argv[optind - 1], "--", 2) != 0) {
          tell_option("option requires an argument -- ", "p", "");
        } else {
          tell_option("option ", argv[optind - 1], " requires an argument");
        }
        return usage_error();
      default:
        // A long option's error leaves optind past its word.
        tell_bad_option(argv[optind - 1], optopt, long_options);
        return usage_error();
    }
  }
  if (!parse_color(color, o.highlight)) {
    // `color` is not null here, since parse_color accepts null.
    tell_option("invalid argument ", color, " for '--color'");
    std::fputs("Valid arguments are: 'always', 'never', 'auto'\n", stderr);
    return usage_error();
  }
  const int mode = pick_mode(given);
  if (mode < 0) return usage_error();
  // The check is passed from its flag because o.check is not yet set, whereas the format, in_place
  // and selection were stored by the loop.
  if (!formats_fit(static_cast<output_mode>(mode), given[static_cast<int>(output_mode::check)],
                   o)) {
    return usage_error();
  }
  if (optind >= argc) {
    std::fprintf(stderr, "%s: no FILE given\n", program);
    return usage_error();
  }
  o.mode = static_cast<output_mode>(mode);
  o.check = given[static_cast<int>(output_mode::check)];
  // getopt_long by default moves the options ahead of the files: "a.txt -c b.txt" becomes "-c
  // a.txt b.txt", with optind at 2.
  first_file = optind;
  return -1;
}

}  // namespace vantlepack
