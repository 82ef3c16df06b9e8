// Findings and pages as machines read them: a text line on standard error,
// a JSON object a line, or one SARIF 2.1.0 log, on standard output.
//
// JSON keys come in a fixed order. A finding: file, line, column,
// byte_column, page, page_name, id, severity, message, fix. A page of a
// list: file, page, name, then offset and bytes for a record file or line
// and warnings for a source. Every string is valid UTF-8: a name that is not
// has U+FFFD for each byte that is no part of a valid sequence, and is given
// exactly as hexadecimal in a key of its own right after it (file_hex,
// page_name_hex, name_hex).
#ifndef VANTLEPACK_SHOW_FINDING_OUTPUT_H_
#define VANTLEPACK_SHOW_FINDING_OUTPUT_H_

#include <cstddef>
#include <cstdio>

#include "encoding/finding.h"
#include "show/options.h"
#include "show/output.h"

namespace vantlepack {

// The file that findings are of: its name as given (raw bytes), and as
// text diagnostics show it (escaped, label_size bytes).
struct finding_file {
  const char* name;
  const char* label;
  std::size_t label_size;
};

// Before the first finding of a run and after the last: the head and the
// tail of a SARIF log, which holds every finding of the run.
void begin_findings(output_format format);
void end_findings(output_format format);

// Hands the findings held to their stream, at the end of a page of an input
// read as its bytes come, so that they show as soon as their page has.
void write_findings();

// Tells `f`, a finding of `file`, in `format`.
void tell_finding(output_format format, const finding_file& file, const finding& f);

// Writes the n bytes at `s` to `out` as a JSON string, quotes included,
// each byte that is no part of a valid UTF-8 sequence as U+FFFD. Returns
// false when there was such a byte.
bool put_json_string(std::FILE* out, const unsigned char* s, std::size_t n);

// Writes `"key":"STRING"` for the n bytes at `s`, and after it, when they
// are not valid UTF-8, `,"key_hex":"HEX"`.
void put_json_name(std::FILE* out, const char* key, const unsigned char* s, std::size_t n);

// Writes the bytes of `name` as a URI reference relative to the folder the
// run started in, every byte but an unreserved one or '/' as %XX; an
// absolute path as a file URI.
void put_uri_reference(std::FILE* out, const char* name);

// A page of --list as a JSON line, of the file named `file` as given.
void print_page_json(std::FILE* out, const char* file, const shown_page& p);

// The lines of --list-checks, "ID  what it finds", one a kind in the
// order of the kinds.
void print_checks(std::FILE* out);

}  // namespace vantlepack

#endif  // VANTLEPACK_SHOW_FINDING_OUTPUT_H_
