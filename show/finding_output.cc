#include "show/finding_output.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "encoding/record_assembler.h"
#include "show/report.h"
#include "show/version.h"

namespace vantlepack {

namespace {

// Whether a SARIF result has been written: the next needs a comma.
bool any_result = false;

constexpr char hex_digits[] = "0123456789ABCDEF";

// A line put together before it is written: a check may tell a finding on
// every few lines of a source, and a call of stdio a byte costs more than
// the check.
struct json_line {
  std::FILE* out;
  std::size_t size;
  std::size_t capacity;
  char* text;  // capacity bytes
  // Many lines of findings, held for the pages' stream: written past its
  // buffer, by the report, which notes a failure. Any other text goes
  // through the stream.
  bool held;
};

// A line in storage of its own, for a string or a part put together apart.
struct own_line {
  char bytes[4096];
  json_line line;
  explicit own_line(std::FILE* out) : line{out, 0, sizeof bytes, bytes, false} {}
};

void write_line(const json_line& l, const char* bytes, std::size_t n) {
  if (l.held && l.out == pages_stream()) {
    write_pages(bytes, n);
  } else {
    std::fwrite(bytes, 1, n, l.out);
  }
}

void flush(json_line& l) {
  write_line(l, l.text, l.size);
  l.size = 0;
}

void put(json_line& l, const char* bytes, std::size_t n) {
  if (n > l.capacity - l.size) {
    flush(l);
    if (n > l.capacity) {
      write_line(l, bytes, n);
      return;
    }
  }
  std::memcpy(l.text + l.size, bytes, n);
  l.size += n;
}

void put(json_line& l, const char* text) { put(l, text, std::strlen(text)); }

void put_number(json_line& l, long n) {
  if (l.capacity - l.size < 24) flush(l);
  char* const at = l.text + l.size;
  l.size += static_cast<std::size_t>(std::to_chars(at, l.text + l.capacity, n).ptr - at);
}

// A key and its number, as `,"line":` and 12: the key a literal, its size known.
template <std::size_t n>
void put_key_number(json_line& l, const char (&key)[n], long value) {
  put(l, key, n - 1);
  put_number(l, value);
}

// The n bytes at `s` as a JSON string; false when they are not valid UTF-8.
bool put_string(json_line& l, const unsigned char* s, std::size_t n) {
  bool valid = true;
  put(l, "\"", 1);
  for (std::size_t i = 0; i < n;) {
    // A stretch of bytes that stand for themselves, at once.
    std::size_t plain = i;
    while (plain < n && s[plain] >= 0x20 && s[plain] < 0x7F && s[plain] != '"' &&
           s[plain] != '\\') {
      ++plain;
    }
    put(l, reinterpret_cast<const char*>(s + i), plain - i);
    i = plain;
    if (i >= n) break;
    const unsigned char b = s[i];
    if (b >= 0x80) {
      std::uint32_t code = 0;
      const int size = utf8_sequence(s + i, n - i, code);
      if (size == 0) {
        put(l, "\xEF\xBF\xBD", 3);
        valid = false;
        ++i;
      } else {
        put(l, reinterpret_cast<const char*>(s + i), static_cast<std::size_t>(size));
        i += static_cast<std::size_t>(size);
      }
      continue;
    }
    if (b == '"' || b == '\\') {
      const char escaped[2] = {'\\', static_cast<char>(b)};
      put(l, escaped, 2);
    } else {
      const char escaped[6] = {'\\', 'u', '0', '0', hex_digits[b >> 4], hex_digits[b & 0xF]};
      put(l, escaped, 6);
    }
    ++i;
  }
  put(l, "\"", 1);
  return valid;
}

void put_text(json_line& l, const char* s) {
  put_string(l, reinterpret_cast<const unsigned char*>(s), std::strlen(s));
}

// `"key":"STRING"`, and `,"key_hex":"HEX"` after it for bytes that are
// not valid UTF-8.
void put_name(json_line& l, const char* key, const unsigned char* s, std::size_t n) {
  put(l, "\"", 1);
  put(l, key);
  put(l, "\":", 2);
  if (put_string(l, s, n)) return;
  put(l, ",\"", 2);
  put(l, key);
  put(l, "_hex\":\"", 7);
  for (std::size_t i = 0; i < n; ++i) {
    const char pair[2] = {hex_digits[s[i] >> 4], hex_digits[s[i] & 0xF]};
    put(l, pair, 2);
  }
  put(l, "\"", 1);
}

// The parts of a finding's line that stay the same from one to the next,
// put together once: a check may tell a finding on every few lines.
struct json_parts {
  const char* file;  // the file whose head is held
  char head[1024];   // {"file":"NAME" and its hex, up to ',"line":'
  std::size_t head_size;
  char tail[finding_kinds][max_finding_message_bytes + 96];  // a kind's own texts, to the end
  std::size_t tail_size[finding_kinds];
  bool ready;
  // The page's part, ',"page":N,"page_name":"NAME"' and its hex, held for
  // the page of this number in the file whose head is held.
  long page;
  char page_part[512];
  std::size_t page_part_size;
  // The digits of the line of the last finding told from the parts.
  bool line_held;
  long line;
  decimal_digits line_digits;
};

json_parts parts;

// No page's part is held: a finding outside any page, of page 0, has its
// own part too, with page 0 and an empty name, so that every finding has
// every key, and none takes the part of a page of an earlier file.
constexpr long no_page_part = -1;

// Holds the page's part of the lines of findings of page f.page.
void hold_page_part(std::FILE* out, const finding& f) {
  own_line room(out);
  json_line& page = room.line;
  put_key_number(page, ",\"page\":", f.page);
  put(page, ",", 1);
  put_name(page, "page_name", f.page_name, static_cast<std::size_t>(f.page_name_size));
  // A name of 41 bytes, each escaped as U+FFFD or \u00NN and as hex, fits.
  static_assert(sizeof parts.page_part >= 64 + max_name_bytes * 8);
  std::memcpy(parts.page_part, page.text, page.size);
  parts.page_part_size = page.size;
  parts.page = f.page;
}

// `,"id":"ID","severity":"S","message":"M","fix":"F"}` and a line end.
void put_tail(json_line& l, const finding& f) {
  put(l, ",\"id\":\"");
  put(l, f.id);
  put(l, "\",\"severity\":\"");
  put(l, f.severity);
  put(l, "\",\"message\":");
  put_text(l, f.message);
  put(l, ",\"fix\":");
  put_text(l, f.fix);
  put(l, "}\n", 2);
}

// The JSON lines not yet handed to their stream, many at a time: see
// end_findings and print_page_json, which write them out. A line is put
// together with copies of a fixed size, which may run past its end into
// the slack.
constexpr std::size_t held_json_bytes = std::size_t{64} * 1024;
constexpr std::size_t held_json_slack = 512;
char held_json_text[held_json_bytes + held_json_slack];
json_line held_json{nullptr, 0, held_json_bytes, held_json_text, true};

void write_held_json() {
  if (held_json.size != 0) flush(held_json);
}

// Puts `digits` at `to` after the key, of at most 16 bytes, in its padded
// form; returns their end.
char* put_key_digits(char* to, const char (&key)[16], std::size_t key_size, decimal_digits digits) {
  std::memcpy(to, key, sizeof key);
  to += key_size;
  store_digits(to, digits.bytes);
  return to + digits.count;
}

constexpr char column_key[16] = ",\"column\":";
constexpr char byte_column_key[16] = ",\"byte_column\":";

// A finding of the file and the page whose parts are held, with its kind's
// own texts and numbers of eight digits at most, as nearly every finding
// of a large source is: its line from the parts, in copies of fixed sizes.
// Requires: room for the line and the slack after it.
char* put_held_parts(char* out, const finding& f) {
  constexpr std::size_t short_head = 64;
  constexpr std::size_t short_page = 64;
  constexpr std::size_t short_tail = 256;
  static_assert(short_head <= sizeof parts.head && short_page <= sizeof parts.page_part &&
                short_tail <= sizeof parts.tail[0] && short_head <= held_json_slack &&
                short_page <= held_json_slack && short_tail <= held_json_slack);
  out = copy_part<short_head>(out, parts.head, parts.head_size);
  // The next finding tends to be of the same line.
  if (!parts.line_held || parts.line != f.line) {
    parts.line_held = true;
    parts.line = f.line;
    parts.line_digits = decimal_word(f.line);
  }
  store_digits(out, parts.line_digits.bytes);
  out += parts.line_digits.count;
  out = put_key_digits(out, column_key, sizeof ",\"column\":" - 1, decimal_word(f.column));
  out = put_key_digits(out, byte_column_key, sizeof ",\"byte_column\":" - 1,
                       decimal_word(f.byte_column));
  out = copy_part<short_page>(out, parts.page_part, parts.page_part_size);
  const auto k = static_cast<int>(f.kind);
  // Most kinds' tails take from 100 to 180 bytes.
  if (parts.tail_size[k] <= short_tail / 2) {
    return copy_part<short_tail / 2>(out, parts.tail[k], parts.tail_size[k]);
  }
  return copy_part<short_tail>(out, parts.tail[k], parts.tail_size[k]);
}

void tell_json(std::FILE* out, const finding_file& file, const finding& f) {
  json_line& l = held_json;
  // The most that a line of held parts takes: with three numbers of eight
  // digits, two of them after their keys.
  constexpr std::size_t numbers_most = 64;
  constexpr std::size_t held_line_most =
      sizeof parts.head + numbers_most + sizeof parts.page_part + sizeof parts.tail[0];
  if (l.out != out || l.size > l.capacity - held_line_most) {
    write_held_json();
    l.out = out;
  }
  if (!parts.ready) {
    own_line room(out);
    json_line& tail = room.line;
    for (int k = 0; k < finding_kinds; ++k) {
      const finding_kind_text& t = describe_kind(static_cast<finding_kind>(k));
      finding own{};
      own.id = t.id;
      own.severity = "warning";
      own.message = t.message;
      own.fix = t.fix;
      put_tail(tail, own);
      parts.tail_size[k] = tail.size;
      std::memcpy(parts.tail[k], tail.text, tail.size);
      tail.size = 0;
    }
    parts.ready = true;
  }
  const finding_kind_text& t = describe_kind(f.kind);
  const bool own_texts = f.message == t.message && f.fix == t.fix;
  const bool file_held = parts.file != nullptr && parts.file == file.name;
  if (file_held && own_texts && f.line < decimal_word_limit && f.column < decimal_word_limit &&
      f.byte_column < decimal_word_limit) {
    if (parts.page != f.page) hold_page_part(out, f);
    l.size = static_cast<std::size_t>(put_held_parts(l.text + l.size, f) - l.text);
    return;
  }
  // A line's start: nothing is flushed before it is whole but for a long
  // file name, whose head is not held.
  const std::size_t start = l.size;
  if (parts.file != file.name) {
    put(l, "{", 1);
    put_name(l, "file", reinterpret_cast<const unsigned char*>(file.name), std::strlen(file.name));
    put(l, ",\"line\":");
    // Held when it fits, escapes and hex and all, in the line's buffer too:
    // a name of control bytes takes six for each.
    parts.file =
        std::strlen(file.name) <= 150 && l.size - start <= sizeof parts.head ? file.name : nullptr;
    parts.page = no_page_part;
    if (parts.file != nullptr) {
      std::memcpy(parts.head, l.text + start, l.size - start);
      parts.head_size = l.size - start;
    }
  } else {
    put(l, parts.head, parts.head_size);
  }
  put_number(l, f.line);
  put_key_number(l, ",\"column\":", f.column);
  put_key_number(l, ",\"byte_column\":", f.byte_column);
  if (parts.file == nullptr || parts.file != file.name || parts.page != f.page) {
    hold_page_part(out, f);
  }
  put(l, parts.page_part, parts.page_part_size);
  if (own_texts) {
    put(l, parts.tail[static_cast<int>(f.kind)], parts.tail_size[static_cast<int>(f.kind)]);
  } else {
    put_tail(l, f);
  }
}

void put_json_text(std::FILE* out, const char* s) {
  put_json_string(out, reinterpret_cast<const unsigned char*>(s), std::strlen(s));
}

void tell_sarif(std::FILE* out, const finding_file& file, const finding& f) {
  if (any_result) std::fputc(',', out);
  any_result = true;
  std::fprintf(
      out, "{\"ruleId\":\"%s\",\"ruleIndex\":%d,\"level\":\"warning\",\"message\":{\"text\":", f.id,
      static_cast<int>(f.kind));
  char text[max_finding_message_bytes + 64];
  std::snprintf(text, sizeof text, "%s%s%s", f.message, *f.fix != '\0' ? "; " : "", f.fix);
  put_json_text(out, text);
  std::fputs("},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"", out);
  put_uri_reference(out, file.name);
  std::fputs("\"},\"region\":{", out);
  if (f.line == 0) {
    std::fprintf(out, "\"byteOffset\":%ld", f.byte_offset);
  } else if (f.column == 0) {
    std::fprintf(out, "\"startLine\":%ld", f.line);
  } else {
    std::fprintf(out, "\"startLine\":%ld,\"startColumn\":%ld", f.line, f.column);
  }
  std::fputs("}}}]}", out);
}

}  // namespace

void begin_findings(output_format format) {
  // What is held is of this run's files alone.
  parts.file = nullptr;
  parts.page = no_page_part;
  if (format != output_format::sarif) return;
  any_result = false;
  std::FILE* out = stdout;
  std::fputs(
      "{\"version\":\"2.1.0\",\"$schema\":\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/"
      "errata01/os/schemas/sarif-schema-2.1.0.json\",\"runs\":[{\"tool\":{\"driver\":{\"name\":"
      "\"vantleshow\",\"version\":",
      out);
  put_json_text(out, vantleshow_version);
  std::fputs(",\"rules\":[", out);
  for (int k = 0; k < finding_kinds; ++k) {
    const finding_kind_text& t = describe_kind(static_cast<finding_kind>(k));
    std::fprintf(out, "%s{\"id\":\"%s\",\"shortDescription\":{\"text\":", k == 0 ? "" : ",", t.id);
    put_json_text(out, t.finds);
    std::fputs("},\"help\":{\"text\":", out);
    put_json_text(out, t.fix);
    std::fputs("},\"defaultConfiguration\":{\"level\":\"warning\"}}", out);
  }
  std::fputs("]}},\"columnKind\":\"unicodeCodePoints\",\"results\":[", out);
}

void end_findings(output_format format) {
  write_held_json();
  if (format == output_format::sarif) std::fputs("]}]}\n", stdout);
}

void write_findings() { write_held_json(); }

void tell_finding(output_format format, const finding_file& file, const finding& f) {
  switch (format) {
    case output_format::text:
      print_finding(file.label, file.label_size, f);
      return;
    case output_format::json:
      start_pages();
      tell_json(pages_stream(), file, f);
      return;
    case output_format::sarif:
      start_pages();
      tell_sarif(pages_stream(), file, f);
      return;
  }
}

bool put_json_string(std::FILE* out, const unsigned char* s, std::size_t n) {
  own_line room(out);
  json_line& l = room.line;
  const bool valid = put_string(l, s, n);
  flush(l);
  return valid;
}

void put_json_name(std::FILE* out, const char* key, const unsigned char* s, std::size_t n) {
  own_line room(out);
  json_line& l = room.line;
  put_name(l, key, s, n);
  flush(l);
}

void put_uri_reference(std::FILE* out, const char* name) {
  // An absolute path is no reference relative to anything: a file URI.
  if (*name == '/') std::fputs("file://", out);
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; ++p) {
    const unsigned char b = *p;
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
                            b == '~' || b == '/';
    if (unreserved) {
      std::fputc(b, out);
    } else {
      std::fputc('%', out);
      std::fputc(hex_digits[b >> 4], out);
      std::fputc(hex_digits[b & 0xF], out);
    }
  }
}

void print_page_json(std::FILE* out, const char* file, const shown_page& p) {
  // After the findings of its lines, and handed on with them, as a page is
  // flushed when it shows as it comes.
  write_held_json();
  std::fputc('{', out);
  put_json_name(out, "file", reinterpret_cast<const unsigned char*>(file), std::strlen(file));
  std::fprintf(out, ",\"page\":%ld,", p.number);
  put_json_name(out, "name", p.page->name, static_cast<std::size_t>(p.page->name_size));
  if (p.offset >= 0) {
    std::fprintf(out, ",\"offset\":%ld,\"bytes\":%d}\n", p.offset, p.size);
  } else {
    std::fprintf(out, ",\"line\":%ld,\"warnings\":%ld}\n", p.line, p.warnings);
  }
}

void print_checks(std::FILE* out) {
  std::size_t width = 0;
  for (int k = 0; k < finding_kinds; ++k) {
    width = std::max(width, std::strlen(describe_kind(static_cast<finding_kind>(k)).id));
  }
  for (int k = 0; k < finding_kinds; ++k) {
    const finding_kind_text& t = describe_kind(static_cast<finding_kind>(k));
    std::fprintf(out, "%-*s  %s\n", static_cast<int>(width), t.id, t.finds);
  }
}

}  // namespace vantlepack
