#include "show/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "show/report.h"
#include "show/version.h"

namespace vantlepack {

namespace {

void print_usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: %s [OPTION]... FILE...\n"
               "Show page record files and page sources as the screens a display shows.\n"
               "With FILE -, read standard input.\n"
               "\n"
               "  -c, --check         print no pages: report what a page source loses, or\n"
               "                      the damage in a page record file\n"
               "  -s, --source        print each page as a page source, not as a picture\n"
               "  -r, --records       read every FILE as a page record file\n"
               "  -t, --text          read every FILE as a page source\n"
               "      --color[=WHEN]  highlight unprintable cells: WHEN is always, never,\n"
               "                      or auto (the default: only on a terminal)\n"
               "  -h, --help          display this help and exit\n"
               "  -V, --version       output version information and exit\n"
               "\n"
               "A FILE whose name ends in .bin, or whose first two bytes are a record\n"
               "length from 4 to 980, is a page record file; any other is a page source.\n"
               "Warnings about a page source go to standard error beside its pages.\n"
               "\n"
               "Exit status: 0 if all is well; 1 if a record file is damaged, a page\n"
               "cannot be read back or written as a source, or --check found something\n"
               "lost; 2 for a usage error, a file that cannot be opened or read, or an\n"
               "output that cannot be written.\n",
               program);
}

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

bool parse_color(const char* when, bool& highlight) {
  if (when == nullptr || std::strcmp(when, "always") == 0) {
    highlight = true;
  } else if (std::strcmp(when, "never") == 0) {
    highlight = false;
  } else if (std::strcmp(when, "auto") == 0) {
    const char* term = std::getenv("TERM");
    const char* no_color = std::getenv("NO_COLOR");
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
  const std::size_t n =
      (equals != nullptr ? static_cast<std::size_t>(equals - word) : std::strlen(word)) - 2;
  int named = 0;
  for (const option* l = long_options; l->name != nullptr; ++l) {
    if (std::strncmp(l->name, word + 2, n) == 0) ++named;
  }
  tell_option(named > 1 ? "option " : "unrecognized option ", word,
              named > 1 ? " is ambiguous" : "");
}

}  // namespace

int parse_options(int argc, char** argv, show_options& o, int& first_file) {
  enum { color_option = 256 };
  static const option long_options[] = {
      {"check", no_argument, nullptr, 'c'},
      {"source", no_argument, nullptr, 's'},
      {"records", no_argument, nullptr, 'r'},
      {"text", no_argument, nullptr, 't'},
      {"color", optional_argument, nullptr, color_option},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  const char* color = "auto";
  bool check = false;
  bool source = false;
  // getopt_long's own messages would show the option's bytes raw: ours
  // escape them. No option needs an argument, so none can lack one.
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, "csrthV", long_options, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'c':
        check = true;
        break;
      case 's':
        source = true;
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
      default:
        // A long option's error leaves optind past its word.
        tell_bad_option(argv[optind - 1], optopt, long_options);
        return usage_error();
    }
  }
  if (!parse_color(color, o.highlight)) {
    tell_option("invalid argument ", color, " for '--color'");
    std::fputs("Valid arguments are: 'always', 'never', 'auto'\n", stderr);
    return usage_error();
  }
  if (check && source) {
    std::fprintf(stderr, "%s: --check and --source cannot be used together\n", program);
    return usage_error();
  }
  if (optind >= argc) {
    std::fprintf(stderr, "%s: no FILE given\n", program);
    return usage_error();
  }
  o.mode = check ? output_mode::check : source ? output_mode::source : output_mode::pictures;
  first_file = optind;
  return -1;
}

}  // namespace vantlepack
