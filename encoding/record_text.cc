#include "encoding/record_text.h"

#include "encoding/byte_classes.h"
#include "encoding/format.h"
#include "encoding/page_codec.h"

namespace vantlepack {

namespace {

bool is_run_byte(unsigned char b) { return b >= first_run_byte && b <= last_run_byte; }

// A run byte after which the converter never writes another: all but the
// longest.
bool ends_runs(unsigned char b) { return b >= first_run_byte && b < last_run_byte; }

bool ends_text(unsigned char b) { return b == '\n' || b == '\r' || b == 0; }

source_refusal name_refusal(unsigned char b) {
  switch (b) {
    case blank:
      return source_refusal::name_blank;
    case '\r':
      return source_refusal::name_carriage_return;
    case '\n':
      return source_refusal::name_line_feed;
    default:
      return source_refusal::name_nul;
  }
}

source_refusal cell_refusal(unsigned char b) {
  switch (b) {
    case '\r':
      return source_refusal::cell_carriage_return;
    case '\n':
      return source_refusal::cell_line_feed;
    default:
      return source_refusal::cell_nul;
  }
}

// The name's reason, if any. Its last byte is written marked when its
// plain value would end the name or begin a separator, so only the bytes
// before it can refuse.
source_refusal refuse_name(const unsigned char* name, int n, int& at) {
  for (int i = 0; i + 1 < n; ++i) {
    const unsigned char b = name[i];
    if (b == blank || ends_text(b)) {
      at = i;
      return name_refusal(b);
    }
    if (i == 0 && b == separator_mark) {
      at = 0;
      return source_refusal::name_backtick;
    }
  }
  return source_refusal::none;
}

// The body's reason, walked byte by byte: a row's, which the text tells
// first, and then the record's own.
source_refusal refuse_body(const unsigned char* body, int n, int& at_cell, int& at_byte) {
  // The first cell that would end its row's text, and the first row that
  // begins with a backtick; the text is written row by row, and a row that
  // begins with a backtick stops it before any later row's cell is looked at.
  int stop_cell = -1;
  unsigned char stop = 0;
  int backtick_row = -1;
  int cell = 0;
  for (int i = 0; i < n && backtick_row < 0; ++i) {
    const unsigned char b = body[i];
    if (is_run_byte(b)) {
      cell += b - run_byte_base;
      continue;
    }
    if (b == separator_mark && cell % page_columns == 0) backtick_row = cell / page_columns;
    if (stop_cell < 0 && ends_text(b)) {
      stop_cell = cell;
      stop = b;
    }
    ++cell;
  }
  if (stop_cell >= 0 && (backtick_row < 0 || stop_cell / page_columns < backtick_row)) {
    at_cell = stop_cell;
    return cell_refusal(stop);
  }
  if (backtick_row >= 0) {
    at_cell = backtick_row * page_columns;
    return source_refusal::row_backtick;
  }
  for (int i = 0; i < n; ++i) {
    if (body[i] == blank) {
      at_byte = i;
      return source_refusal::blank_literal;
    }
  }
  if (n > 0 && is_run_byte(body[n - 1])) {
    int first = n - 1;
    while (first > 0 && is_run_byte(body[first - 1])) --first;
    at_byte = first;
    return source_refusal::runs_at_end;
  }
  // The converter writes the longest run byte while more than the longest
  // run is left, and then one byte for the rest: a shorter one followed by
  // another is where its record would first differ.
  for (int i = 0; i + 1 < n; ++i) {
    if (ends_runs(body[i]) && is_run_byte(body[i + 1])) {
      at_byte = i;
      return source_refusal::runs_split;
    }
  }
  return source_refusal::none;
}

}  // namespace

source_refusal text_refusal(const unsigned char* record, int size, int name_size, int& at) {
  const unsigned char* name = record + 2;
  source_refusal r = refuse_name(name, name_size, at);
  if (r != source_refusal::none) return r;
  const int first = 2 + name_size;
  const unsigned char* body = record + first;
  const int n = size - 1 - first;
  if (!body_flagged(body, n) && !(n > 0 && is_run_byte(body[n - 1]))) {
    return source_refusal::none;
  }
  int at_cell = 0;
  int at_byte = 0;
  r = refuse_body(body, n, at_cell, at_byte);
  switch (r) {
    case source_refusal::cell_carriage_return:
    case source_refusal::cell_line_feed:
    case source_refusal::cell_nul:
    case source_refusal::row_backtick:
      at = at_cell;
      break;
    default:
      at = first + at_byte;
      break;
  }
  return r;
}

}  // namespace vantlepack
