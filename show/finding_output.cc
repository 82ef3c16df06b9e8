#include "show/finding_output.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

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
  char text[4096];
};

void flush(json_line& l) {
  std::fwrite(l.text, 1, l.size, l.out);
  l.size = 0;
}

void put(json_line& l, const char* bytes, std::size_t n) {
  if (n > sizeof l.text - l.size) {
    flush(l);
    if (n > sizeof l.text) {
      std::fwrite(bytes, 1, n, l.out);
      return;
    }
  }
  std::memcpy(l.text + l.size, bytes, n);
  l.size += n;
}

void put(json_line& l, const char* text) { put(l, text, std::strlen(text)); }

void put_number(json_line& l, long n) {
  char digits[24];
  put(l, digits,
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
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

void tell_json(std::FILE* out, const finding_file& file, const finding& f) {
  json_line l;
  l.out = out;
  l.size = 0;
  put(l, "{", 1);
  put_name(l, "file", reinterpret_cast<const unsigned char*>(file.name), std::strlen(file.name));
  put(l, ",\"line\":");
  put_number(l, f.line);
  put(l, ",\"column\":");
  put_number(l, f.column);
  put(l, ",\"byte_column\":");
  put_number(l, f.byte_column);
  put(l, ",\"page\":");
  put_number(l, f.page);
  put(l, ",", 1);
  put_name(l, "page_name", f.page_name, static_cast<std::size_t>(f.page_name_size));
  put(l, ",\"id\":\"");
  put(l, f.id);
  put(l, "\",\"severity\":\"");
  put(l, f.severity);
  // A kind's own texts need no escape, as a test holds them to: they are
  // copied as they are.
  const finding_kind_text& k = describe_kind(f.kind);
  put(l, "\",\"message\":");
  if (f.message == k.message) {
    put(l, "\"", 1);
    put(l, f.message);
    put(l, "\"", 1);
  } else {
    put_text(l, f.message);
  }
  put(l, ",\"fix\":");
  if (f.fix == k.fix) {
    put(l, "\"", 1);
    put(l, f.fix);
    put(l, "\"", 1);
  } else {
    put_text(l, f.fix);
  }
  put(l, "}\n", 2);
  flush(l);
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
  if (format == output_format::sarif) std::fputs("]}]}\n", stdout);
}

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
  json_line l;
  l.out = out;
  l.size = 0;
  const bool valid = put_string(l, s, n);
  flush(l);
  return valid;
}

void put_json_name(std::FILE* out, const char* key, const unsigned char* s, std::size_t n) {
  json_line l;
  l.out = out;
  l.size = 0;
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
