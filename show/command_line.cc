#include "show/command_line.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoding/coding.h"
#include "encoding/escape.h"
#include "encoding/line_reader.h"
#include "encoding/page_encoder.h"
#include "encoding/record_assembler.h"
#include "encoding/record_decoder.h"
#include "encoding/source_check.h"
#include "encoding/source_writer.h"
#include "encoding/stream_io.h"
#include "show/page_picture.h"
#include "show/version.h"

namespace vantlepack {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_lost = 1;
constexpr int exit_trouble = 2;

constexpr char program[] = "vantleshow";

enum class output_mode { pictures, source, check };
enum class input_kind { detect, records, source };

struct show_options {
  output_mode mode;
  input_kind kind;
  bool highlight;
};

// Pages go to standard output and diagnostics to standard error, both fully
// buffered, since a check may report a line in every few. Whichever was
// written last is flushed before the other is written to, so that on a
// terminal each diagnostic stands beside its page.
struct streams {
  bool pages_pending;
  bool diagnostics_pending;
};

streams out_state{false, false};

void start_pages() {
  if (out_state.diagnostics_pending) std::fflush(stderr);
  out_state.diagnostics_pending = false;
  out_state.pages_pending = true;
}

void start_diagnostic() {
  if (out_state.pages_pending) std::fflush(stdout);
  out_state.pages_pending = false;
  out_state.diagnostics_pending = true;
}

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
               "lost; 2 for a usage error or a file that cannot be opened or read.\n",
               program);
}

int usage_error() {
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
  return exit_trouble;
}

bool ends_with_bin(const char* name) {
  const std::size_t n = std::strlen(name);
  return n >= 4 && std::strcmp(name + n - 4, ".bin") == 0;
}

// True when the options or the name make `file` a page record file; when
// neither says and the kind is detected, its first bytes decide.
bool named_records(const show_options& o, const char* file) {
  return o.kind == input_kind::records || (o.kind == input_kind::detect && ends_with_bin(file));
}

// Copies the n bytes at `first` and then the rest of `in` into a temporary
// file and returns it positioned at its start, or null (with errno) when
// that fails: a page source on a pipe is read twice, once to convert it and
// once to check it.
std::FILE* spool(const unsigned char* first, std::size_t n, std::FILE* in, bool& read_failed) {
  static unsigned char block[64 * 1024];
  read_failed = false;
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) return nullptr;
  if (std::fwrite(first, 1, n, copy) != n) {
    const int error = errno;
    std::fclose(copy);
    errno = error;
    return nullptr;
  }
  for (;;) {
    const std::size_t got = read_fully(in, block, sizeof block);
    if (got != 0 && std::fwrite(block, 1, got, copy) != got) break;
    if (got < sizeof block) {
      if (std::ferror(in) != 0) {
        read_failed = true;
        break;
      }
      if (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) break;
      return copy;
    }
  }
  const int error = errno;
  std::fclose(copy);
  errno = error;
  return nullptr;
}

// A record file's first two bytes are a length from 4 to 980; a text's
// hardly ever are, its second byte being a control byte from 0 to 3 then.
bool starts_like_records(const unsigned char* first, std::size_t n) {
  if (n < 2) return false;
  const int length = decode_fixed16(first);
  return length >= 4 && length <= max_record_bytes;
}

bool looks_like_records(std::FILE* in, long start) {
  unsigned char first[2];
  const std::size_t got = std::fread(first, 1, sizeof first, in);
  std::fseek(in, start, SEEK_SET);
  return starts_like_records(first, got);
}

void warn_trouble(const char* file, const char* what) {
  start_diagnostic();
  std::fprintf(stderr, "%s: %s: %s\n", program, file, what);
}

// Reports the damaged record that `r` has just read. With `text_hint`, the
// file looks like a page source read as records, and the diagnostic says so.
void report_damage(const char* file, const record_reader& r, const decoded_page& page,
                   record_damage damage, bool text_hint) {
  start_diagnostic();
  std::fprintf(stderr, "%s: offset %ld: ", file, r.offset);
  switch (damage) {
    case record_damage::length_below_minimum:
      std::fprintf(stderr, "record length %d is below 4", r.length);
      break;
    case record_damage::length_above_maximum:
      std::fprintf(stderr, "record length %d is above %d", r.length, max_record_bytes);
      break;
    case record_damage::past_end_of_file:
      if (r.length < 0) {
        std::fputs("the file ends within a record's length", stderr);
      } else {
        std::fprintf(stderr, "record of %d bytes runs past the end of the file", r.length);
      }
      break;
    default:
      std::fprintf(stderr, "%s, at byte %d of the record", describe(damage), page.fault_at);
      break;
  }
  std::fputs(text_hint ? " (a page source? try -t)\n" : "\n", stderr);
}

// Where a refusal points, for its diagnostic.
void print_refusal_place(source_refusal why, int at) {
  switch (why) {
    case source_refusal::name_blank:
    case source_refusal::name_carriage_return:
    case source_refusal::name_line_feed:
    case source_refusal::name_nul:
    case source_refusal::name_backtick:
      std::fprintf(stderr, " (name byte %d)", at + 1);
      return;
    case source_refusal::cell_carriage_return:
    case source_refusal::cell_line_feed:
    case source_refusal::cell_nul:
    case source_refusal::row_backtick:
      std::fprintf(stderr, " (row %d, column %d)", at / page_columns + 1, at % page_columns + 1);
      return;
    default:
      std::fprintf(stderr, " (record byte %d)", at);
      return;
  }
}

// Why a page of a page source cannot be written as a source: the byte with
// bit 7 set that the page holds, since every such page comes from one.
void print_high_byte_cause(const source_byte& cause) {
  std::fprintf(stderr,
               "%s holds byte 0x%02X at line %ld, column %ld, which has bit 7 set; use ASCII",
               cause.in_name ? "its name" : "a cell", cause.value, cause.line, cause.column);
}

// One page read without damage: its picture, its source or nothing. Its
// diagnostics begin "FILE:" and `place`: " offset N" in a record file, the
// name line's number in a page source. In a page source, `high` is the
// page's first byte with bit 7 set that a display misreads (line 0 for
// none), which a refusal names. Returns the page's exit status.
int emit_page(const show_options& o, const char* file, const char* place, long number,
              const decoded_page& page, const unsigned char* record, int size,
              const source_byte& high) {
  if (o.mode == output_mode::pictures) {
    start_pages();
    print_page_picture(stdout, file, number, page, size, o.highlight);
    return exit_ok;
  }
  if (o.mode == output_mode::check) return exit_ok;
  static source_writer writer;
  const source_refusal why = write_page_source(writer, page, record, size);
  if (why == source_refusal::none) {
    start_pages();
    std::fwrite(writer.text, 1, static_cast<std::size_t>(writer.size), stdout);
    return exit_ok;
  }
  start_diagnostic();
  std::fprintf(stderr, "%s:%s: page %ld cannot be written as a source: ", file, place, number);
  if (high.line != 0) {
    print_high_byte_cause(high);
  } else {
    std::fputs(describe(why), stderr);
    print_refusal_place(why, writer.at);
  }
  std::fputc('\n', stderr);
  return exit_lost;
}

// Shows the record file that `in` holds after the n bytes at `first`, which
// were read from it already.
int show_records(const show_options& o, const char* file, std::FILE* in,
                 const unsigned char* first = nullptr, int n = 0) {
  static record_reader reader;
  static decoded_page page;
  start_record_reader(reader, in, first, n);
  int status = exit_ok;
  for (long number = 1;; ++number) {
    record_damage damage = record_damage::none;
    switch (read_record(reader, page, damage)) {
      case read_result::page: {
        char place[32];
        std::snprintf(place, sizeof place, " offset %ld", reader.offset);
        status = std::max(status, emit_page(o, file, place, number, page, reader.record,
                                            reader.size, source_byte{}));
        break;
      }
      case read_result::end:
        return status;
      case read_result::damaged:
        // The frame is sound: the next record starts after it, as page N + 1.
        report_damage(file, reader, page, damage, false);
        status = std::max(status, exit_lost);
        break;
      case read_result::broken:
        report_damage(file, reader, page, damage, reader.offset == 0 && starts_as_text(reader));
        return std::max(status, exit_lost);
      case read_result::failed:
        warn_trouble(file, "read failed");
        return exit_trouble;
    }
  }
}

// The stream encode_pages prints its page messages on, which are not wanted.
// Opened once, on first use, and closed at the end of the run.
std::FILE* sink = nullptr;

std::FILE* message_sink() {
  if (sink == nullptr) sink = std::fopen("/dev/null", "w");
  return sink;
}

// Reads the next record of a conversion's output, whose lengths the converter
// wrote and are therefore sound. Returns its size, or 0 when there is none.
int next_converted_record(std::FILE* records, unsigned char* record) {
  if (std::fread(record, 1, 2, records) != 2) return 0;
  const int length = decode_fixed16(record);
  if (length < 4 || length > max_record_bytes) return 0;
  const auto rest = static_cast<std::size_t>(length - 2);
  return std::fread(record + 2, 1, rest, records) == rest ? length : 0;
}

// Appends the decimal digits of `n` (not negative) at `out`; returns their end.
char* put_number(char* out, long n) {
  char digits[24];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (k != 0) *out++ = digits[--k];
  return out;
}

// Appends `text` without its terminating NUL; returns its end.
char* put_text(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

// A check of a large source may warn on every few lines: each warning is put
// together by hand and written in one call, which takes a fraction of what
// formatting it with fprintf does.
void print_finding(const char* file, std::size_t file_size, const source_event& e) {
  start_diagnostic();
  static char text[512];
  const char* what = describe(e.loss);
  const std::size_t what_size = std::strlen(what);
  if (file_size + what_size + 64 > sizeof text) {
    std::fprintf(stderr, "%s:%ld:%ld: warning: %s\n", file, e.line, e.column, what);
    return;
  }
  char* out = text;
  std::memcpy(out, file, file_size);
  out += file_size;
  *out++ = ':';
  out = put_number(out, e.line);
  *out++ = ':';
  out = put_number(out, e.column);
  out = put_text(out, ": warning: ");
  std::memcpy(out, what, what_size);
  out += what_size;
  *out++ = '\n';
  std::fwrite(text, 1, static_cast<std::size_t>(out - text), stderr);
}

// Walks a page source: its warnings, unless `warn` is false, and for each
// page the converter writes, the next record of `records` read back, unless
// `records` is null. Sets `suspect` when the source holds a byte with bit 7
// set in a name or a cell (a byte order mark among them), or an empty name.
int walk_source(const show_options& o, const char* file, std::FILE* in, std::FILE* records,
                bool warn, bool& suspect) {
  static line_reader reader;
  static source_checker checker;
  static unsigned char record[max_record_bytes + 1];
  static decoded_page page;
  start_source_check(checker, reader, in);
  suspect = false;
  const std::size_t file_size = std::strlen(file);
  bool lost = false;
  int status = exit_ok;
  long number = 0;
  for (;;) {
    const source_event e = next_source_event(checker);
    switch (e.kind) {
      case source_event_kind::finding:
        // A byte order mark is told in place of its bytes with bit 7 set;
        // a cell of 0x80 misleads a display only in an empty-named page.
        suspect = suspect || e.loss == source_loss::high_byte ||
                  e.loss == source_loss::byte_order_mark || e.loss == source_loss::empty_name;
        if (!warn) break;
        print_finding(file, file_size, e);
        lost = true;
        break;
      case source_event_kind::page_written: {
        ++number;
        if (records == nullptr) break;
        const int size = next_converted_record(records, record);
        if (size == 0) {
          warn_trouble(file, "the converted records cannot be read back");
          return exit_trouble;
        }
        // A page that a display cannot read at all is left out: the
        // conversion has told why already.
        if (decode_record(record, size, page) != record_damage::none) {
          status = std::max(status, exit_lost);
          break;
        }
        char place[32];
        std::snprintf(place, sizeof place, "%ld", e.line);
        status = std::max(status, emit_page(o, file, place, number, page, record, size, e.high));
        break;
      }
      case source_event_kind::end:
        // The check and the converter keep the same state, so they find the
        // same pages; a record left over would be a page never shown.
        if (records != nullptr && next_converted_record(records, record) != 0) {
          warn_trouble(file, "the converted records cannot be read back");
          return exit_trouble;
        }
        return o.mode == output_mode::check && lost ? std::max(status, exit_lost) : status;
      case source_event_kind::read_failed:
        warn_trouble(file, "read failed");
        return exit_trouble;
    }
  }
}

// Converts the page source `in` as vantlepack does, into `records`, telling
// on standard error, as vantlepack does, of each page that a display reads
// otherwise when `warnings` is not null, and then how many were told there.
encode_status convert_as_converter(const char* file, std::FILE* in, std::FILE* records,
                                   long* warnings) {
  if (warnings == nullptr) return encode_pages(in, records, message_sink());
  static char label[max_escaped_bytes_per_byte * 4096 + 1];
  if (std::strlen(file) < 4096) {
    escape_string(label, file, quotes::kept);
  } else {
    std::strcpy(label, "(a long file name)");
  }
  readback_report report{stderr, label, 0, false};
  start_diagnostic();
  encode_options options;
  options.report = &report;
  const encode_status status = encode_pages(in, records, message_sink(), options);
  *warnings = report.warnings;
  return status;
}

// Converts the page source `in`, which starts at `start`, as vantlepack does,
// and walks it beside the records read back.
int convert_and_walk(const show_options& o, const char* file, std::FILE* in, long start,
                     bool& suspect) {
  std::FILE* sink = message_sink();
  std::FILE* records = std::tmpfile();
  if (sink == nullptr || records == nullptr) {
    const int error = errno;
    if (records != nullptr) std::fclose(records);
    warn_trouble(file, std::strerror(error));
    return exit_trouble;
  }
  const encode_status converted = convert_as_converter(file, in, records, nullptr);
  int status = exit_trouble;
  if (converted == encode_status::read_failed) {
    warn_trouble(file, "read failed");
  } else if (converted == encode_status::write_failed || std::fflush(records) != 0 ||
             std::fseek(records, 0, SEEK_SET) != 0 || std::fseek(in, start, SEEK_SET) != 0) {
    warn_trouble(file, "cannot convert it through a temporary file");
  } else {
    status = walk_source(o, file, in, records, true, suspect);
  }
  std::fclose(records);
  return status;
}

// The pictures and the source are made from the very records that vantlepack
// writes, read back, and a check needs none. Only a source with bytes with bit
// 7 set or a page with an empty name can give a record that a display reads
// otherwise: then a second pass converts it as vantlepack does, to tell the
// very pages that it tells, after the source's own warnings.
int show_source(const show_options& o, const char* file, std::FILE* in, long start) {
  bool suspect = false;
  const int status = o.mode == output_mode::check ? walk_source(o, file, in, nullptr, true, suspect)
                                                  : convert_and_walk(o, file, in, start, suspect);
  if (!suspect || status == exit_trouble) return status;
  std::FILE* sink = message_sink();
  if (std::fseek(in, start, SEEK_SET) != 0 || sink == nullptr) {
    warn_trouble(file, "cannot read it again to convert it");
    return exit_trouble;
  }
  long warnings = 0;
  if (convert_as_converter(file, in, sink, &warnings) == encode_status::read_failed) {
    warn_trouble(file, "read failed");
    return exit_trouble;
  }
  // A check fails on any page told; pictures and sources, only on one that
  // could not be shown at all.
  return warnings != 0 && o.mode == output_mode::check ? std::max(status, exit_lost) : status;
}

// Shows a file that cannot be read twice (a pipe, a FIFO, a device): records
// as they come, and a source, which may be read twice, from a copy.
int show_stream(const show_options& o, const char* file, std::FILE* in) {
  unsigned char first[2] = {};
  std::size_t n = 0;
  bool records = named_records(o, file);
  if (!records && o.kind == input_kind::detect) {
    n = read_fully(in, first, sizeof first);
    if (n < sizeof first && std::ferror(in) != 0) {
      warn_trouble(file, "read failed");
      return exit_trouble;
    }
    records = starts_like_records(first, n);
  }
  if (records) return show_records(o, file, in, first, static_cast<int>(n));
  bool read_failed = false;
  std::FILE* copy = spool(first, n, in, read_failed);
  if (copy == nullptr) {
    warn_trouble(file, read_failed ? "read failed" : std::strerror(errno));
    return exit_trouble;
  }
  const int status = show_source(o, file, copy, 0);
  std::fclose(copy);
  return status;
}

int show_file(const show_options& o, const char* file) {
  const bool standard_input = std::strcmp(file, "-") == 0;
  std::FILE* in = standard_input ? stdin : std::fopen(file, "rb");
  if (in == nullptr) {
    warn_trouble(file, std::strerror(errno));
    return exit_trouble;
  }
  int status = exit_trouble;
  struct stat st;
  long start = 0;
  if (fstat(fileno(in), &st) != 0) {
    warn_trouble(file, std::strerror(errno));
  } else if (S_ISDIR(st.st_mode)) {
    warn_trouble(file, std::strerror(EISDIR));
  } else if (!S_ISREG(st.st_mode) || (start = std::ftell(in)) < 0) {
    status = show_stream(o, file, in);
  } else {
    const bool records =
        named_records(o, file) || (o.kind == input_kind::detect && looks_like_records(in, start));
    status = records ? show_records(o, file, in) : show_source(o, file, in, start);
  }
  if (!standard_input) std::fclose(in);
  return status;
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

}  // namespace

int vantleshow_main(int argc, char** argv) {
  // Were a standard stream closed, a file opened here would take its
  // descriptor, and pages or diagnostics would be written into it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) return exit_trouble;
  }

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
  show_options o{output_mode::pictures, input_kind::detect, false};
  const char* color = "auto";
  bool check = false;
  bool source = false;
  // getopt_long names the program by argv[0] in its messages, which then
  // begin as every other diagnostic does.
  static char name[] = "vantleshow";
  if (argc > 0) argv[0] = name;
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
        return usage_error();
    }
  }
  if (!parse_color(color, o.highlight)) {
    std::fprintf(stderr,
                 "%s: invalid argument '%s' for '--color'\n"
                 "Valid arguments are: 'always', 'never', 'auto'\n",
                 program, color);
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

  static char out_buffer[64 * 1024];
  static char err_buffer[16 * 1024];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);

  int status = exit_ok;
  for (int i = optind; i < argc; ++i) status = std::max(status, show_file(o, argv[i]));
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write the standard output: %s\n", program,
                 std::strerror(errno));
    status = exit_trouble;
  }
  if (sink != nullptr) std::fclose(sink);
  sink = nullptr;
  std::fflush(stderr);
  return status;
}

}  // namespace vantlepack
