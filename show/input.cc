#include "show/input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "encoding/coding.h"
#include "encoding/damage_text.h"
#include "encoding/line_reader.h"
#include "encoding/readback.h"
#include "encoding/record_decoder.h"
#include "encoding/source_check.h"
#include "encoding/stream_io.h"
#include "show/finding_output.h"
#include "show/output.h"
#include "show/report.h"
#include "show/source_fix.h"

namespace vantlepack {

namespace {

// The readers and the page read, far too large for a small stack. At
// namespace scope they are set up with the program, not guarded on first use.
record_reader record_input;
line_reader source_pieces;
source_checker source_input;
decoded_page shown;

// The file being shown: its label, and whether its pages show as they come.
struct input_file {
  const char* label;
  bool live;         // a terminal, or an input read as its bytes come
  const char* name;  // as findings name it: as given, or --stdin-filename's
};

// Tells the damaged record that `r` has just read on standard error, and a
// contact sheet too. With `text_hint`, the file looks like a page source read
// as records, and the diagnostic says so.
// Returns the status it makes: 1, or 0 when damage is ignored, and then
// not told either.
int report_damage(const show_options& o, const char* file, const char* label, long number,
                  const record_reader& r, const decoded_page& page, record_damage damage,
                  bool text_hint) {
  if ((o.ignored & kind_bit(finding_kind::damaged_record)) != 0) return exit_ok;
  char what[damage_text_bytes];
  format_damage(what, sizeof what, damage, r.length, page.fault_at);
  if (o.format != output_format::text) {
    char message[max_finding_message_bytes];
    std::snprintf(message, sizeof message, "offset %ld: %s%s", r.offset, what,
                  text_hint ? " (a page source? try -t)" : "");
    const finding_kind_text& t = describe_kind(finding_kind::damaged_record);
    const finding found{number, nullptr,   0,        0,
                        0,      0,         r.offset, finding_kind::damaged_record,
                        t.id,   "warning", message,  t.fix};
    tell_finding(o.format, {file, label, std::strlen(label)}, found);
    return exit_lost;
  }
  start_diagnostic();
  std::fprintf(stderr, "%s: offset %ld: %s%s\n", label, r.offset, what,
               text_hint ? " (a page source? try -t)" : "");
  char diagnostic[256];
  std::snprintf(diagnostic, sizeof diagnostic, "offset %ld: %s%s", r.offset, what,
                text_hint ? " (a page source? try -t)" : "");
  show_lost_page(o, number, diagnostic);
  return exit_lost;
}

// Shows the record file that `in` holds after the n bytes at `first`, which
// were read from it already.
int show_records(const show_options& o, const input_file& f, std::FILE* in,
                 const unsigned char* first, int n) {
  record_reader& reader = record_input;
  decoded_page& page = shown;
  start_record_reader(reader, in, first, n);
  int status = exit_ok;
  // What a record file tells of each page, but for where it lies: set up
  // once, not for each of many pages.
  shown_page p{f.label, f.name,        0, &page,           nullptr,         0, 0,
               0,       source_byte{}, 0, {nullptr, 0, 0}, readback_fault{}};
  for (long number = 1; !pages_lost(); ++number) {
    record_damage damage = record_damage::none;
    switch (read_record(reader, page, damage)) {
      case read_result::page: {
        if (!selects(*o.selection, number, page.name, page.name_size)) break;
        p.number = number;
        p.record = reader.record;
        p.size = reader.size;
        p.offset = reader.offset;
        status = std::max(status, show_page(o, p));
        break;
      }
      case read_result::end:
        return status;
      case read_result::damaged:
        // The frame is sound: the next record starts after it, as page N + 1.
        status = std::max(status,
                          report_damage(o, f.name, f.label, number, reader, page, damage, false));
        break;
      case read_result::broken:
        return std::max(status, report_damage(o, f.name, f.label, number, reader, page, damage,
                                              reader.offset == 0 && starts_as_text(reader)));
      case read_result::failed:
        warn_trouble(f.label, "read failed");
        return exit_trouble;
    }
    end_page(f.live);
  }
  return status;
}

// The warnings of the page being read, and of the lines before its name,
// which belong to it: told at once where they can be, and held for a
// contact sheet, or until the page is known to be selected.
struct page_warnings {
  static constexpr int held_most = 64;
  source_event held[held_most];
  int count;
  long more;      // beyond those held
  long told;      // of the page, told or held
  bool deciding;  // the page's name has not come yet
  bool selected;
  long page;  // the page's number and name, once its name has come
  unsigned char name[max_name_bytes];
  int name_size;
};

page_warnings warnings;

// The findings' texts, for the whole run.
finding_texts texts;

// Tells a finding in the run's format, as of the page being read.
void tell(const show_options& o, const input_file& f, std::size_t label_size,
          const source_event& e) {
  if (o.format == output_format::text && e.kind == source_event_kind::finding &&
      e.character.bytes == 0) {
    print_kind_finding(f.label, label_size, e.loss, e.line, e.column);
    return;
  }
  finding found;
  if (!finding_of_event(e, warnings.page, warnings.name, warnings.name_size, texts, found)) return;
  tell_finding(o.format, {f.name, f.label, label_size}, found);
}

void tell_finding(const show_options& o, const input_file& f, std::size_t label_size,
                  const source_event& e) {
  ++warnings.told;
  const bool held_for_output = describe(o.mode).holds_warnings;
  if (!held_for_output && !warnings.deciding) {
    tell(o, f, label_size, e);
    return;
  }
  if (warnings.count < page_warnings::held_most) {
    warnings.held[warnings.count++] = e;
  } else if (held_for_output) {
    ++warnings.more;
  } else {
    // Too many to hold before the name: told, selected or not.
    tell(o, f, label_size, e);
  }
}

// The page's name has come: its warnings are kept if it is selected.
void start_page(const show_options& o, const input_file& f, std::size_t label_size,
                const source_event& e) {
  warnings.deciding = false;
  warnings.page = e.page;
  warnings.name_size = e.record_size;
  std::memcpy(warnings.name, e.record, static_cast<std::size_t>(e.record_size));
  warnings.selected = selects(*o.selection, e.page, e.record, e.record_size);
  if (!warnings.selected) {
    warnings.count = 0;
    return;
  }
  if (describe(o.mode).holds_warnings) return;
  for (int i = 0; i < warnings.count; ++i) tell(o, f, label_size, warnings.held[i]);
  warnings.count = 0;
}

// Only the counts: the events held are overwritten as they come.
void next_page() {
  warnings.count = 0;
  warnings.more = 0;
  warnings.told = 0;
  warnings.deciding = true;
  warnings.selected = false;
  // Until a name comes, of no page.
  warnings.page = 0;
  warnings.name_size = 0;
}

// The input has ended with findings held for a page that never came, as of
// lines after the last page: told as of no page, unless pages are selected.
void end_warnings(const show_options& o, const input_file& f, std::size_t label_size) {
  if (!warnings.deciding || o.selection->count != 0 || describe(o.mode).holds_warnings) return;
  for (int i = 0; i < warnings.count; ++i) tell(o, f, label_size, warnings.held[i]);
  warnings.count = 0;
}

// Shows the page source that `in` holds after the n bytes at `first`: it is
// checked and converted in one pass, page by page, by the source check, and
// each page is shown as a display reads its record.
int show_source(const show_options& o, const input_file& f, std::FILE* in,
                const unsigned char* first, std::size_t n) {
  source_checker& checker = source_input;
  decoded_page& page = shown;
  start_source_check(checker, source_pieces, in, first, n);
  const std::size_t label_size = std::strlen(f.label);
  // Findings told as text lines as they come, not held for the output.
  const bool plain_text = o.format == output_format::text && !describe(o.mode).holds_warnings;
  int status = exit_ok;
  next_page();
  while (!pages_lost()) {
    const source_event& e = next_source_event(checker);
    switch (e.kind) {
      case source_event_kind::finding:
        if (!warnings.deciding && !warnings.selected) break;
        if ((o.ignored & kind_bit(e.loss)) != 0) break;
        if (plain_text && !warnings.deciding && e.character.bytes == 0) {
          // As tell_finding tells it: the common case of a large check.
          ++warnings.told;
          print_kind_finding(f.label, label_size, e.loss, e.line, e.column);
        } else {
          tell_finding(o, f, label_size, e);
        }
        // A check fails on anything lost; the other outputs only warn.
        if (o.check) status = std::max(status, exit_lost);
        break;
      case source_event_kind::page_started:
        start_page(o, f, label_size, e);
        break;
      case source_event_kind::page_written: {
        if (!warnings.selected) {
          next_page();
          break;
        }
        // A page that a display reads otherwise is told as vantlepack tells
        // it, beside the page; one that it cannot read at all is left out.
        if (e.fault.cause != readback_cause::none &&
            (o.ignored & kind_bit(finding_kind::display_reads_otherwise)) == 0) {
          ++warnings.told;
          if (describe(o.mode).holds_warnings) {
          } else if (o.format == output_format::text) {
            print_readback_warning(start_warning(), f.label, e.line, e.page, e.fault);
          } else {
            tell(o, f, label_size, e);
          }
          if (o.check) status = std::max(status, exit_lost);
        }
        // A check alone shows no page, and has told whatever is wrong.
        if (!describe(o.mode).shows_pages) {
          if (f.live) {
            write_findings();
            end_page(true);
          }
          next_page();
          break;
        }
        if (decode_record(e.record, e.record_size, page) != record_damage::none) {
          char reason[160];
          format_readback_reason(reason, sizeof reason, e.fault);
          char diagnostic[256];
          std::snprintf(diagnostic, sizeof diagnostic,
                        "line %ld: a display cannot read this page: %s", e.line, reason);
          if (o.format != output_format::text &&
              (o.ignored & kind_bit(finding_kind::unreadable_page)) == 0) {
            char message[max_finding_message_bytes];
            std::snprintf(message, sizeof message, "a display cannot read this page: %s", reason);
            // The reason ends with "; " and what to do.
            char* split = std::strrchr(message, ';');
            const char* fix = "";
            if (split != nullptr) {
              *split = '\0';
              fix = split + 2;
            }
            const finding_kind_text& t = describe_kind(finding_kind::unreadable_page);
            const finding found{e.page,
                                warnings.name,
                                warnings.name_size,
                                e.line,
                                0,
                                0,
                                -1,
                                finding_kind::unreadable_page,
                                t.id,
                                "warning",
                                message,
                                fix};
            tell_finding(o.format, {f.name, f.label, label_size}, found);
          }
          show_lost_page(o, e.page, diagnostic);
          status = std::max(status, exit_lost);
          next_page();
          break;
        }
        const shown_page p{f.label,
                           f.name,
                           e.page,
                           &page,
                           e.record,
                           e.record_size,
                           -1,
                           e.line,
                           e.high,
                           warnings.told,
                           {warnings.held, warnings.count, warnings.more},
                           e.fault};
        status = std::max(status, show_page(o, p));
        end_page(f.live);
        next_page();
        break;
      }
      case source_event_kind::end:
        end_warnings(o, f, label_size);
        return status;
      case source_event_kind::read_failed:
        warn_trouble(f.label, "read failed");
        return exit_trouble;
    }
  }
  return status;
}

// Reads up to n bytes of a stream from its descriptor, as they come, so that
// nothing is left in the stream's buffer for a reader of the descriptor.
std::size_t read_first_bytes(int fd, unsigned char* dst, std::size_t n, bool& failed) {
  std::size_t got = 0;
  while (got < n) {
    const long r = read_some(fd, dst + got, n - got);
    if (r <= 0) {
      failed = r < 0;
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// Tells the kind of the open file and shows it. A regular file's first two
// bytes are read and read again; a stream's (a pipe, a FIFO, a terminal)
// are read once and handed to the reader of its kind, as its first bytes.
int show_open_file(const show_options& o, const input_file& f, std::FILE* in, bool regular,
                   bool named_records) {
  unsigned char first[2] = {};
  std::size_t n = 0;
  bool records = o.kind == input_kind::records || named_records;
  if (!records && o.kind == input_kind::detect) {
    bool failed = false;
    if (regular) {
      const long start = std::ftell(in);
      n = std::fread(first, 1, sizeof first, in);
      failed = std::ferror(in) != 0 || start < 0 || std::fseek(in, start, SEEK_SET) != 0;
      records = starts_like_records(first, n);
      n = 0;
    } else {
      n = read_first_bytes(fileno(in), first, sizeof first, failed);
      records = starts_like_records(first, n);
    }
    if (failed) {
      warn_trouble(f.label, "read failed");
      return exit_trouble;
    }
  }
  begin_output_file(o, f.label);
  const int status = records ? show_records(o, f, in, first, static_cast<int>(n))
                             : show_source(o, f, in, first, n);
  end_output_file(o);
  return status;
}

}  // namespace

bool ends_with_bin(const char* name) {
  const std::size_t n = std::strlen(name);
  return n >= 4 && std::strcmp(name + n - 4, ".bin") == 0;
}

// A record file's first two bytes are a length from 4 to 980; a text's
// hardly ever are, its second byte being a control byte from 0 to 3 then.
bool starts_like_records(const unsigned char* first, std::size_t n) {
  if (n < 2) return false;
  const int length = decode_fixed16(first);
  return length >= 4 && length <= max_record_bytes;
}

int show_file(const show_options& o, const char* file) {
  const bool standard_input = std::strcmp(file, "-") == 0;
  const char* name = standard_input && o.stdin_name != nullptr ? o.stdin_name : file;
  if (o.mode == output_mode::fix) return fix_file(o, file, name, file_label(name));
  const input_file f{file_label(name), pages_on_terminal(), name};
  std::FILE* in = standard_input ? stdin : std::fopen(file, "rb");
  if (in == nullptr) {
    warn_trouble(f.label, std::strerror(errno));
    return exit_trouble;
  }
  int status = exit_trouble;
  struct stat st;
  if (fstat(fileno(in), &st) != 0) {
    warn_trouble(f.label, std::strerror(errno));
  } else if (S_ISDIR(st.st_mode)) {
    warn_trouble(f.label, std::strerror(EISDIR));
  } else {
    const bool regular = S_ISREG(st.st_mode);
    // The readers ask a regular file for whole blocks, which an unbuffered
    // stream reads in one call each; a buffered one would read each in two.
    if (regular) std::setvbuf(in, nullptr, _IONBF, 0);
    const input_file shown_file{f.label, f.live || !regular, name};
    status = show_open_file(o, shown_file, in, regular,
                            o.kind == input_kind::detect && ends_with_bin(file));
  }
  if (!standard_input) std::fclose(in);
  return status;
}

}  // namespace vantlepack
