#include "show/finding_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "show/report.h"
#include "show/version.h"

namespace vantlepack {

namespace {

// Whether a SARIF result has been written: the next needs a comma.
bool any_result = false;

constexpr char hex_digits[] = "0123456789ABCDEF";

void put_json_text(std::FILE* out, const char* s) {
  put_json_string(out, reinterpret_cast<const unsigned char*>(s), std::strlen(s));
}

void tell_json(std::FILE* out, const finding_file& file, const finding& f) {
  std::fputc('{', out);
  put_json_name(out, "file", reinterpret_cast<const unsigned char*>(file.name),
                std::strlen(file.name));
  std::fprintf(out, ",\"line\":%ld,\"column\":%ld,\"byte_column\":%ld,\"page\":%ld,", f.line,
               f.column, f.byte_column, f.page);
  put_json_name(out, "page_name", f.page_name, static_cast<std::size_t>(f.page_name_size));
  std::fprintf(out, ",\"id\":\"%s\",\"severity\":\"%s\",\"message\":", f.id, f.severity);
  put_json_text(out, f.message);
  std::fputs(",\"fix\":", out);
  put_json_text(out, f.fix);
  std::fputs("}\n", out);
}

void tell_sarif(std::FILE* out, const finding_file& file, const finding& f) {
  if (any_result) std::fputc(',', out);
  any_result = true;
  std::fprintf(out, "{\"ruleId\":\"%s\",\"ruleIndex\":%d,\"level\":\"warning\",\"message\":{\"text\":",
               f.id, static_cast<int>(f.kind));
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
  bool valid = true;
  std::fputc('"', out);
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    if (b >= 0x80) {
      std::uint32_t code = 0;
      const int size = utf8_sequence(s + i, n - i, code);
      if (size == 0) {
        std::fputs("\xEF\xBF\xBD", out);
        valid = false;
        ++i;
      } else {
        std::fwrite(s + i, 1, static_cast<std::size_t>(size), out);
        i += static_cast<std::size_t>(size);
      }
      continue;
    }
    if (b == '"' || b == '\\') {
      std::fputc('\\', out);
      std::fputc(b, out);
    } else if (b < 0x20 || b == 0x7F) {
      std::fprintf(out, "\\u%04X", b);
    } else {
      std::fputc(b, out);
    }
    ++i;
  }
  std::fputc('"', out);
  return valid;
}

void put_json_name(std::FILE* out, const char* key, const unsigned char* s, std::size_t n) {
  std::fprintf(out, "\"%s\":", key);
  if (put_json_string(out, s, n)) return;
  std::fprintf(out, ",\"%s_hex\":\"", key);
  for (std::size_t i = 0; i < n; ++i) {
    std::fputc(hex_digits[s[i] >> 4], out);
    std::fputc(hex_digits[s[i] & 0xF], out);
  }
  std::fputc('"', out);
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
