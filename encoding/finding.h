// The findings of a page source check: every kind, with its stable ID, what
// it finds, an example and its fix, in the one table that a new kind is
// added to; the finding as every output tells it; the characters that have
// an obvious ASCII replacement; and a check of a source held in memory.
//
// An ID is never renamed once released: editors, CI and --ignore lists name
// kinds by it. IDs match [a-z][a-z0-9]*(-[a-z0-9]+)*.
#ifndef VANTLEPACK_ENCODING_FINDING_H_
#define VANTLEPACK_ENCODING_FINDING_H_

#include <cstddef>
#include <cstdint>

namespace vantlepack {

struct readback_fault;
struct source_event;

// Every kind, in the order that --list-checks and the manual page list them.
enum class finding_kind {
  past_column_39,           // a row's non-blank bytes in columns 40 and 41
  text_after_stop,          // a row's text after a CR or NUL that ends it early
  long_line,                // the rest of a line past its 41st byte is read as a line of its own
  name_spills,              // ... the rest of a long name line becomes the page's first row
  extra_empty_row,          // ... what follows the 41st byte is only a line end: an empty row
  too_many_rows,            // a non-blank row after the 24th of its page
  high_byte,                // a character or byte with bit 7 set that a display misreads
  empty_name,               // a name line that gives an empty name
  separator_kept,           // a separator that does not end the page, nothing of it being written
  separator_in_line,        // the rest of a long line begins with a backtick: a separator
  tab_cell,                 // a tab in a row's text: one cell holding 0x09
  byte_order_mark,          // the file begins with EF BB BF, which the first name then holds
  separator_tail_name,      // the rest of a long separator line is the next page's name line
  separator_tail_row,       // ... a row of the page that the separator did not end
  tab_in_name,              // a tab in a page's name, which the author took for the comment's start
  name_cut_short,           // a CR or NUL ends the name, and the rest of the name is lost
  lone_carriage_return,     // a CR with no LF after it ends no line
  display_reads_otherwise,  // a record that a display decodes otherwise than its page
  damaged_record,           // a record of a record file that cannot be read
  unreadable_page,          // a page of a source whose record a display cannot read at all
};

inline constexpr int finding_kinds = 20;

// What each kind is, for the lists and the messages.
struct finding_kind_text {
  const char* id;       // stable, as above
  const char* finds;    // what it finds: one line of --list-checks
  const char* message;  // a finding's message, but where the finding names a character
  const char* fix;      // what to do about it
  const char* example;  // a source line or two that has it, as printf(1) writes it
};

// The texts of `kind`; never null.
const finding_kind_text& describe_kind(finding_kind kind);

// Sets `kind` to the kind whose ID is the n bytes at `id`; false for none.
bool find_kind(const char* id, std::size_t n, finding_kind& kind);

// A set of kinds, bit k for kind k: the ignored ones.
using finding_set = std::uint32_t;
static_assert(finding_kinds <= 32, "a set holds every kind");
inline constexpr finding_set kind_bit(finding_kind k) {
  return finding_set{1} << static_cast<unsigned>(k);
}

// The obvious ASCII replacement of code point `c` (a typographic quote,
// dash, ellipsis or space, or a Latin letter with an accent), or null when
// there is none: the one table that the check's advice and --fix share.
const char* ascii_replacement(std::uint32_t c);

// A UTF-8 sequence at the start of the n bytes at `p`: its length (2 to 4)
// and code point, or 0 when p[0] begins none (an ASCII byte, a stray or cut
// continuation, an overlong form, a surrogate or a code point past
// U+10FFFF).
int utf8_sequence(const unsigned char* p, std::size_t n, std::uint32_t& c);

// The character of a finding that names one: a UTF-8 sequence of `bytes`
// bytes (2 to 4) for code point `code`, or with bytes 1 a lone byte `code`.
struct finding_character {
  std::uint32_t code;
  int bytes;  // 0: the finding names no character
};

// A finding as every output tells it.
struct finding {
  long page;                       // the page it concerns, from 1; 0 for none
  const unsigned char* page_name;  // that page's name, page_name_size bytes
  int page_name_size;
  long line;         // from 1; 0 for a finding about a record of a record file
  long byte_column;  // from 1, in bytes; 0 for a finding about a whole page
  long column;       // from 1, in code points (a valid UTF-8 sequence counts one); 0 as above
  long byte_offset;  // for a record file, the record's offset in it; else -1
  finding_kind kind;
  const char* id;
  const char* severity;  // "warning"
  const char* message;   // what is lost, without the fix; valid until the callback returns
  const char* fix;
};

// The most bytes of a finding's message.
inline constexpr std::size_t max_finding_message_bytes = 256;

// Writes the message and the fix of a finding of `kind` that names `ch`
// (ch.bytes 0 for none) into `message` (max_finding_message_bytes bytes)
// and sets `fix`, which is static text or, for a character, points into
// `fix_buffer` (16 bytes).
void format_finding(finding_kind kind, finding_character ch, char* message, const char*& fix,
                    char* fix_buffer);

// Writes the message of a finding of display_reads_otherwise for page
// `page`, "a display reads page N otherwise: REASON" without the fix,
// into `message` (max_finding_message_bytes bytes) and points `fix` at the
// fix, which is held in `message` too.
void format_readback_finding(char* message, long page, const readback_fault& fault,
                             const char*& fix);

// Room for a finding's texts that are not static, and the texts of the
// characters told last, which a source tends to hold many times over: keep
// one for a whole check, zero-initialized.
struct finding_texts {
  char message[max_finding_message_bytes];  // of a page's finding
  struct character_text {
    std::uint32_t code;
    int bytes;  // 0: no character yet
    const char* fix;
    char fix_buffer[16];
    char message[max_finding_message_bytes];
  };
  character_text recent[16];  // by the low bits of the code point
};

// Sets `f` to the finding that a check's event `e` tells, a finding or a
// page written that a display reads otherwise (then true; false for any
// other event, or a page that reads back), of page `page` named by the
// `name_size` bytes at `name`, its texts in `t` or static.
bool finding_of_event(const source_event& e, long page, const unsigned char* name, int name_size,
                      finding_texts& t, finding& f);

// Called with each finding of a check, in the order of the source. A
// page's findings come after its page has started (its name is known) and
// before the next page's.
using finding_callback = void (*)(void* context, const finding& f);

// Checks the `size` bytes at `source` as a page source, as vantleshow
// --check does, and hands each finding whose kind is not in `ignored` to
// `callback`. Returns the number of findings handed over, or -1 when no
// memory could be had for the check (nothing was handed over then). Reads
// nothing outside the buffer and keeps nothing after it returns; each call
// allocates its own reader, so calls on several threads do not meet.
long check_source_buffer(const unsigned char* source, std::size_t size, finding_set ignored,
                         finding_callback callback, void* context);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_FINDING_H_
