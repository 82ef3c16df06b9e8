/*
 * Puts the findings of a source check into words and runs such a check over a buffer in memory.
 * The kinds table holds the fixed texts, while format_finding and format_readback_finding build
 * those that depend on a character or on a readback fault. check_source_buffer pulls events from
 * the checker one by one; finding_of_event turns an event into a finding, tell_event drops the
 * ignored kinds, and tell counts the rest and hands them to the callback. Texts that are built
 * live in a finding_texts which later events overwrite, so a finding's strings are short-lived.
 */
#include "encoding/finding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "encoding/readback.h"
#include "encoding/source_check.h"

namespace vantlepack {

namespace {

// In the order of the enum. The message and the fix of each are what the
// text line says, with "; " between them.
constexpr finding_kind_text kinds[finding_kinds] = {
    {"row-too-long", "text past the 39th column of a row",
     "text past the 39th column of a row is dropped", "shorten the row",
     "'P\\n  Weather: sunny spells, with a breeze from the west\\n'"},
    {"row-cut-short", "a carriage return or NUL byte inside a row, with text after it",
     "a carriage return or NUL byte ends the row here, and the text after it is dropped",
     "remove the byte", "'P\\n  Tea\\0 and cakes\\n'"},
    {"long-line", "a line longer than 41 bytes, whose rest is read as a line of its own",
     "line is longer than 41 bytes, and from here it is read as a line of its own",
     "split the line", "'P\\n  1 News  2 Weather  3 Sport  4 Travel  5 TV\\n'"},
    {"long-name-line", "a name line longer than 41 bytes, whose rest becomes the first row",
     "name line is longer than 41 bytes, and from here it is read as the page's first row",
     "shorten the name line", "'MENU the pages of the service and what each holds\\n'"},
    {"extra-empty-row", "a line end after the 41st byte of a line, read as an empty row",
     "line end after the 41st byte is read as an extra empty row", "shorten the line",
     "'P\\n  A row of 39 bytes, then two blanks...  \\n'"},
    {"too-many-rows", "a row after the 24th of its page",
     "row after the 24th of its page is dropped", "start another page",
     "a page whose 25th row is not blank"},
    {"high-byte", "a character or byte with bit 7 set, which a display misreads",
     "byte with bit 7 set, which a display reads as a run byte, the end byte or the end of the "
     "name",
     "use ASCII", "'P\\n  Caf\\303\\251\\n'"},
    {"empty-name", "a name line that gives an empty name",
     "page name is empty, so separators end the page only once a cell is written", "name the page",
     "'\\n  Rows of a page with no name\\n'"},
    {"separator-kept", "a separator that does not end its page, as nothing of it is written",
     "separator does not end the page, as nothing of it has been written yet", "name the page",
     "'\\n`\\n'"},
    {"separator-in-line",
     "the rest of a long line that begins with a backtick, read as a separator",
     "rest of a line longer than 41 bytes begins with a backtick and is read as a separator",
     "split the line", "'P\\n  Quote the word in backticks like this: `x`\\n'"},
    {"tab-in-row", "a tab in a row, which is one cell holding 0x09",
     "tab is one cell holding 0x09, not blanks", "use spaces", "'P\\n  Name\\tValue\\n'"},
    {"byte-order-mark", "a UTF-8 byte order mark at the start of the file",
     "the file begins with a UTF-8 byte order mark, which becomes part of the first name",
     "save without it", "'\\357\\273\\277MENU\\n'"},
    {"long-separator-name", "a separator line longer than 41 bytes, whose tail names a page",
     "separator line is longer than 41 bytes; its tail becomes the next page's name",
     "shorten the separator line",
     "'P\\n  x\\n`------------------------------------------ end\\n'"},
    {"long-separator-row", "a separator line longer than 41 bytes, whose tail is a row",
     "separator line is longer than 41 bytes; its tail becomes a row of this page",
     "shorten the separator line", "'\\n`------------------------------------------ end\\n'"},
    {"tab-in-name", "a tab in a page's name, which a display takes for part of the name",
     "tab is part of the page's name, not a blank before its comment", "use a space",
     "'NEWS\\tLocal news\\n'"},
    {"name-cut-short", "a carriage return or NUL byte inside a page's name",
     "a carriage return or NUL byte ends the page's name here, and the rest of the name is "
     "dropped",
     "remove the byte", "'NX\\0Y\\n'"},
    {"lone-carriage-return", "a carriage return with no line feed after it, which ends no line",
     "carriage return without a line feed ends no line, so what follows it stays on this line",
     "end the line with a line feed", "'MENU\\r  1 News\\r'"},
    {"display-reads-otherwise", "a page whose record a display reads otherwise than its source",
     "a display reads the page otherwise", "use ASCII", "'P\\n  Caf\\303\\251\\n'"},
    {"damaged-record", "a record of a record file that cannot be read", "a record is damaged",
     "make the record file again from its source", "a record whose length is 3"},
    {"unreadable-page", "a page of a source whose record a display cannot read at all",
     "a display cannot read this page", "use ASCII",
     "'P\\n\\376\\376\\376\\376\\376\\376\\376\\376\\n'"},
};

// Characters that a display could show garbled or that drive a terminal:
// named by their code point alone, never written out.
bool shows_plainly(std::uint32_t c) {
  // This also keeps c within what put_utf8 can write: it has no one-byte form, so an ASCII code
  // point would come out as two bytes.
  if (c < 0xA0) return false;                    // C1 controls
  if (c == 0xAD || c == 0x61C) return false;     // soft hyphen, Arabic letter mark
  if (c >= 0x200B && c <= 0x200F) return false;  // zero widths, direction marks
  if (c >= 0x2028 && c <= 0x202E) return false;  // separators, embeddings, overrides
  if (c >= 0x2060 && c <= 0x206F) return false;  // joiners, isolates
  if (c == 0xFEFF || c >= 0xFFF9) return false;  // no-break zero width, specials and beyond
  return c < 0xE0000;                            // tags and the like
}

struct replacement {
  std::uint32_t from;
  const char* to;
};

// Sorted by code point, for a binary search.
constexpr replacement replacements[] = {
    {0x00A0, " "},  {0x00C0, "A"},  {0x00C1, "A"},   {0x00C2, "A"}, {0x00C3, "A"},  {0x00C4, "A"},
    {0x00C5, "A"},  {0x00C7, "C"},  {0x00C8, "E"},   {0x00C9, "E"}, {0x00CA, "E"},  {0x00CB, "E"},
    {0x00CC, "I"},  {0x00CD, "I"},  {0x00CE, "I"},   {0x00CF, "I"}, {0x00D1, "N"},  {0x00D2, "O"},
    {0x00D3, "O"},  {0x00D4, "O"},  {0x00D5, "O"},   {0x00D6, "O"}, {0x00D9, "U"},  {0x00DA, "U"},
    {0x00DB, "U"},  {0x00DC, "U"},  {0x00DD, "Y"},   {0x00E0, "a"}, {0x00E1, "a"},  {0x00E2, "a"},
    {0x00E3, "a"},  {0x00E4, "a"},  {0x00E5, "a"},   {0x00E7, "c"}, {0x00E8, "e"},  {0x00E9, "e"},
    {0x00EA, "e"},  {0x00EB, "e"},  {0x00EC, "i"},   {0x00ED, "i"}, {0x00EE, "i"},  {0x00EF, "i"},
    {0x00F1, "n"},  {0x00F2, "o"},  {0x00F3, "o"},   {0x00F4, "o"}, {0x00F5, "o"},  {0x00F6, "o"},
    {0x00F9, "u"},  {0x00FA, "u"},  {0x00FB, "u"},   {0x00FC, "u"}, {0x00FD, "y"},  {0x00FF, "y"},
    {0x0178, "Y"},  {0x2000, " "},  {0x2001, " "},   {0x2002, " "}, {0x2003, " "},  {0x2004, " "},
    {0x2005, " "},  {0x2006, " "},  {0x2007, " "},   {0x2008, " "}, {0x2009, " "},  {0x200A, " "},
    {0x2010, "-"},  {0x2011, "-"},  {0x2012, "-"},   {0x2013, "-"}, {0x2014, "-"},  {0x2015, "-"},
    {0x2018, "'"},  {0x2019, "'"},  {0x201A, "'"},   {0x201B, "'"}, {0x201C, "\""}, {0x201D, "\""},
    {0x201E, "\""}, {0x201F, "\""}, {0x2026, "..."}, {0x202F, " "}, {0x205F, " "},  {0x2212, "-"},
    {0x3000, " "},
};

// False on equal neighbours as well as on descending ones, so a code point entered twice stops the
// build just as one out of order does.
constexpr bool sorted_replacements() {
  for (std::size_t i = 1; i < std::size(replacements); ++i) {
    if (replacements[i - 1].from >= replacements[i].from) return false;
  }
  return true;
}
static_assert(sorted_replacements(), "the table is searched by halves");

// Writes code point c as UTF-8 at out (room for 4); returns its length.
int put_utf8(char* out, std::uint32_t c) {
  // Two bytes carry 5 + 6 bits of the code point, three carry 4 + 6 + 6. U+00E9 splits into 0x03
  // and 0x29 and becomes C3 A9; U+2019 splits into 0x02, 0x00 and 0x19 and becomes E2 80 99.
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

// The enum's number is the index, so a kind added or moved in the enum needs its row at the same
// place in the table. The reference is to static data and stays valid.
const finding_kind_text& describe_kind(finding_kind kind) { return kinds[static_cast<int>(kind)]; }

// The id is n bytes and needs no terminator. Lengths are compared before bytes, so "long" does not
// match "long-line" and memcmp stays inside both strings. When nothing matches, kind keeps its old
// value.
bool find_kind(const char* id, std::size_t n, finding_kind& kind) {
  for (int k = 0; k < finding_kinds; ++k) {
    if (std::strlen(kinds[k].id) == n && std::memcmp(kinds[k].id, id, n) == 0) {
      kind = static_cast<finding_kind>(k);
      return true;
    }
  }
  return false;
}

// Halves [lo, hi) down to the first entry not below c, then checks whether that entry is c itself.
// 0x00C6 stops at the entry for 0x00C7 and gives nullptr. A code point above 0x3000, the last
// entry, leaves lo at the table's size, so the bound has to be tested before the entry is read.
const char* ascii_replacement(std::uint32_t c) {
  std::size_t lo = 0;
  std::size_t hi = std::size(replacements);
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (replacements[mid].from < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < std::size(replacements) && replacements[lo].from == c ? replacements[lo].to : nullptr;
}

// Decodes the sequence that starts at p and returns its size, 2 to 4, or 0 with c untouched when
// there is no well-formed one; an ASCII byte gives 0 too. p[0] is read before n is looked at, so n
// must be at least 1. For E2 80 99 the value grows from 0x02 to 0x80 to 0x2019, and the result is
// 3.
int utf8_sequence(const unsigned char* p, std::size_t n, std::uint32_t& c) {
  const unsigned lead = p[0];
  int size = 0;
  std::uint32_t value = 0;
  std::uint32_t least = 0;
  // C0 and C1 are left out because they could only begin overlong forms of values below 0x80;
  // leads from F5 up would pass 0x10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  // Has to come before the loop, which reads up to p[size - 1].
  if (n < static_cast<std::size_t>(size)) return 0;
  for (int i = 1; i < size; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (p[i] & 0x3F);
  }
  // These cases get past the lead byte: E0 80 80 decodes to 0, under the least value for three
  // bytes; ED A0 80 to 0xD800, a surrogate; F4 90 80 80 to 0x110000, above the last code point.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  c = value;
  return size;
}

// Only a high_byte finding with a known character gets a text of its own; the rest take the
// table's. With ch.bytes of 1 the code is a raw byte, shown as 0xE9, and with more it is a code
// point, shown as U+00E9. On return fix points either at static text or into fix_buffer, so that
// buffer must live as long as fix is used.
void format_finding(finding_kind kind, finding_character ch, char* message, const char*& fix,
                    char* fix_buffer) {
  const finding_kind_text& t = kinds[static_cast<int>(kind)];
  fix = t.fix;
  if (kind != finding_kind::high_byte || ch.bytes == 0) {
    std::snprintf(message, max_finding_message_bytes, "%s", t.message);
    return;
  }
  if (ch.bytes == 1) {
    std::snprintf(message, max_finding_message_bytes,
                  "byte 0x%02X has bit 7 set, which a display reads as a run byte, the end byte "
                  "or the end of the name",
                  static_cast<unsigned>(ch.code));
    return;
  }
  // Left empty for a character that is not to be shown, so that the message gives the code point
  // alone. Otherwise a blank, a quote, up to 4 bytes from put_utf8, a quote and the NUL take at
  // most the 8 bytes.
  char glyph[8] = "";
  if (shows_plainly(ch.code)) {
    glyph[0] = ' ';
    glyph[1] = '\'';
    const int n = put_utf8(glyph + 2, ch.code);
    glyph[2 + n] = '\'';
    glyph[3 + n] = '\0';
  }
  std::snprintf(message, max_finding_message_bytes,
                "U+%04X%s is bytes with bit 7 set, which a display reads as run bytes, the end "
                "byte or the end of the name",
                static_cast<unsigned>(ch.code), glyph);
  const char* to = ascii_replacement(ch.code);
  if (to != nullptr) {
    // The longest replacement is three dots, which makes 9 characters and a NUL. The caller's
    // fix_buffer must have the 16 bytes named here.
    std::snprintf(fix_buffer, 16, "use '%s'", to);
    fix = fix_buffer;
  }
}

// The fix is cut out of the message instead of being written apart: the reason goes in after the
// head, and its last semicolon becomes a NUL. "reason; remedy" thus leaves "reason" ending the
// message and fix pointing at "remedy" in the same buffer, valid only until message is written
// again.
void format_readback_finding(char* message, long page, const readback_fault& fault,
                             const char*& fix) {
  const int head = std::snprintf(message, max_finding_message_bytes,
                                 "a display reads page %ld otherwise: ", page);
  format_readback_reason(message + head, max_finding_message_bytes - static_cast<std::size_t>(head),
                         fault);
  // Every reason ends with "; " and what to do.
  char* split = std::strrchr(message + head, ';');
  // Without a semicolon the whole text stays in the message, and fix is an empty string, not null.
  if (split == nullptr) {
    fix = "";
    return;
  }
  *split = '\0';
  fix = split + 2;
}

// Returns false for an event that holds no finding, such as a page start or a page written without
// a fault; f has been overwritten by then all the same. The name is not copied: f.name is the
// caller's pointer.
bool finding_of_event(const source_event& e, long page, const unsigned char* name, int name_size,
                      finding_texts& t, finding& f) {
  // The message starts out as t.message, which only the page_written branch fills; the finding
  // branch points it at the table or at a cached text instead. The id and fix are null until set
  // below.
  f = {page, name,   name_size, e.line,    e.column,  e.code_column,
       -1,   e.loss, nullptr,   "warning", t.message, nullptr};
  if (e.kind == source_event_kind::finding) {
    const finding_kind_text& k = kinds[static_cast<int>(e.loss)];
    f.message = k.message;
    f.fix = k.fix;
    if (e.loss == finding_kind::high_byte && e.character.bytes != 0) {
      // A small cache with one slot per remainder of the code, so a character that recurs is not
      // formatted again. Both fields are compared, as the raw byte 0xE9 and U+00E9 share a code
      // but differ in bytes. A zeroed slot has bytes 0 and so cannot match. A new character in the
      // slot overwrites the text that earlier findings point to.
      finding_texts::character_text& c = t.recent[e.character.code % std::size(t.recent)];
      if (c.bytes != e.character.bytes || c.code != e.character.code) {
        c.code = e.character.code;
        c.bytes = e.character.bytes;
        format_finding(e.loss, e.character, c.message, c.fix, c.fix_buffer);
      }
      f.message = c.message;
      f.fix = c.fix;
    }
  } else if (e.kind == source_event_kind::page_written && e.fault.cause != readback_cause::none) {
    // The fault concerns the page as a whole, so the kind and the columns copied from the event
    // are replaced.
    f.kind = finding_kind::display_reads_otherwise;
    f.byte_column = 0;
    f.column = 0;
    format_readback_finding(t.message, e.page, e.fault, f.fix);
  } else {
    return false;
  }
  // Set last, because the branch above may have changed the kind.
  f.id = kinds[static_cast<int>(f.kind)].id;
  return true;
}

namespace {

// What a check of a buffer hands its findings through.
struct buffer_check {
  finding_set ignored;
  finding_callback callback;
  void* context;
  long told;
  long page;  // the page whose name has come, and that has not been written; 0 for none
  unsigned char name[max_name_bytes];
  int name_size;
  // Findings of lines while no page is open, which belong to the page whose
  // name comes next, as vantleshow tells them: held until it comes.
  static constexpr int held_most = 64;
  // Kept as events, not as findings, because the page number and name are put in only when they
  // are told.
  source_event held[held_most];
  int held_count;
};

void tell(buffer_check& b, const finding& f) {
  ++b.told;
  b.callback(b.context, f);
}

// Tells `e` as of the page open, if it is a finding not ignored.
void tell_event(buffer_check& b, finding_texts& texts, const source_event& e) {
  finding f;
  // The filter tests f.kind, not e.loss, as a written page gets its kind inside finding_of_event.
  // An ignored finding is therefore formatted, but neither told nor counted.
  if (finding_of_event(e, b.page, b.name, b.name_size, texts, f) &&
      (b.ignored & kind_bit(f.kind)) == 0) {
    tell(b, f);
  }
}

// Tells the held events in the order they came. They take their page and name from b, so both must
// be set before the call.
void tell_held(buffer_check& b, finding_texts& texts) {
  for (int i = 0; i < b.held_count; ++i) tell_event(b, texts, b.held[i]);
  b.held_count = 0;
}

}  // namespace

// Returns the number of findings told, 0 for an empty source, or -1 when memory or the stream
// could not be had, in which case the callback has not been called. A finding's name and built
// texts lie in b and texts, which are reused between events and freed before the return, so a
// callback must copy what it wants to keep.
long check_source_buffer(const unsigned char* source, std::size_t size, finding_set ignored,
                         finding_callback callback, void* context) {
  // The reader's block is far too large for a small stack, and a static one
  // would be shared between threads.
  // Plain structs, set up by start_source_check; malloc, not new, so that
  // the library and the programs need libc alone.
  static_assert(std::is_trivially_destructible_v<line_reader> &&
                std::is_trivially_destructible_v<source_checker>);
  void* reader_room = std::malloc(sizeof(line_reader));
  void* checker_room = std::malloc(sizeof(source_checker));
  line_reader* reader = reader_room != nullptr ? new (reader_room) line_reader : nullptr;
  source_checker* checker = checker_room != nullptr ? new (checker_room) source_checker : nullptr;
  // A stream over the buffer: fmemopen may refuse an empty one, and an
  // empty source has no finding.
  std::FILE* in = size == 0 || reader == nullptr || checker == nullptr
                      ? nullptr
                      : fmemopen(const_cast<unsigned char*>(source), size, "r");
  // One exit serves every failure, since free accepts a null pointer. An empty source leaves here
  // too, with 0, as that is a result and not a failure.
  if (in == nullptr) {
    std::free(reader_room);
    std::free(checker_room);
    return size == 0 ? 0 : -1;
  }
  // Too large for a small stack, and zeroed, as its texts must start.
  auto* b = static_cast<buffer_check*>(std::calloc(1, sizeof(buffer_check)));
  auto* texts = static_cast<finding_texts*>(std::calloc(1, sizeof(finding_texts)));
  // If b or texts is missing, the loop below does not run and the result is -1, but the stream and
  // both rooms are still released.
  if (b != nullptr) {
    b->ignored = ignored;
    b->callback = callback;
    b->context = context;
    start_source_check(*checker, *reader, in);
  }
  for (bool more = b != nullptr && texts != nullptr; more;) {
    const source_event& e = next_source_event(*checker);
    switch (e.kind) {
      case source_event_kind::page_started:
        b->page = e.page;
        b->name_size = e.record_size;
        std::memcpy(b->name, e.record, static_cast<std::size_t>(e.record_size));
        // Comes after the page and name are stored, so that the held findings are told as
        // belonging to this page.
        tell_held(*b, *texts);
        break;
      case source_event_kind::finding:
        // The page is 0 before the first page starts and again between one page written and the
        // next started.
        if (b->page == 0 && b->held_count < buffer_check::held_most) {
          b->held[b->held_count++] = e;
        } else {
          tell_event(*b, *texts, e);
        }
        break;
      case source_event_kind::page_written:
        // Told before the page and name are cleared, as its finding carries both.
        tell_event(*b, *texts, e);
        b->page = 0;
        b->name_size = 0;
        break;
      case source_event_kind::end:
      case source_event_kind::read_failed:
        // No page followed the findings still held, so they go out with page 0 and an empty name.
        tell_held(*b, *texts);
        more = false;
        break;
    }
  }
  std::fclose(in);
  std::free(reader_room);
  std::free(checker_room);
  // The count is taken out before b, which holds it, is freed.
  const long told = b != nullptr && texts != nullptr ? b->told : -1;
  std::free(texts);
  std::free(b);
  return told;
}

}  // namespace vantlepack
