#include "encoding/readback.h"

#include <bit>

#include "encoding/finding.h"

namespace vantlepack {

namespace {

constexpr unsigned char name_mark = 0x80;
constexpr unsigned char first_run_byte = 0x81;

readback_fault cell_fault(const unsigned char* record, const page_facts& f) {
  const unsigned char b = record[f.high_literal_at];
  return {b == end_byte ? readback_cause::end_cell : readback_cause::run_cell, b,
          f.high_literal_row + 1, f.high_literal_column + 1};
}

}  // namespace

void scan_page_name(page_facts& f, const unsigned char* name, int n) {
  for (int i = 0; i < n; ++i) {
    if ((name[i] & name_mark) != 0) {
      f.name_high_at = i;
      return;
    }
  }
}

void append_cells_noting(record_assembler& a, page_facts& f, const unsigned char* cells,
                         std::uint64_t blanks, int n, int row) {
  int first = n;
  if (f.high_literal_at < 0) {
    for (int i = 0; i < n; ++i) {
      if (cells[i] >= first_run_byte) {
        first = i;
        break;
      }
    }
  }
  if (first == n) {
    append_cells(a, cells, blanks, n);
    return;
  }
  // The cells before it, its pending blanks, and then it and the rest: the
  // literal lands at the write position between the two.
  append_cells(a, cells, blanks, first);
  write_blank_run(a);
  f.high_literal_at = a.write_pos;
  f.high_literal_row = row;
  f.high_literal_column = first;
  append_cells(a, cells + first, blanks >> first, n - first);
}

readback_fault find_readback_fault(const unsigned char* record, int length, const page_facts& f) {
  if (f.name_high_at >= 0) {
    return {readback_cause::name_byte, record[2 + f.name_high_at], 0, f.name_high_at + 1};
  }
  if (f.name_size == 0) {
    // A reader ends a name at the first byte with bit 7 set among the first
    // 41 that come before the end byte: with no name, that is a body byte.
    // Whatever that byte is, a run byte or a cell's, a display reads it as a
    // name's end: the page's missing name is the first cause.
    const std::uint64_t ends = name_end_candidates(record, length);
    if (ends != 0) return {readback_cause::empty_name, record[2 + std::countr_zero(ends)], 0, 0};
  }
  if (f.high_literal_at >= 0) return cell_fault(record, f);
  return {readback_cause::none, 0, 0, 0};
}

int format_readback_reason(char* out, std::size_t size, const readback_fault& f) {
  int n = 0;
  switch (f.cause) {
    case readback_cause::name_byte:
      n = std::snprintf(out, size,
                        "its name holds byte 0x%02X at column %d, which has bit 7 set; use ASCII",
                        f.byte, f.column);
      break;
    case readback_cause::run_cell:
      n = std::snprintf(out, size,
                        "cell %d:%d holds byte 0x%02X, which a display reads as %d blank%s; use "
                        "ASCII",
                        f.row, f.column, f.byte, f.byte - 0x80,
                        f.byte == first_run_byte ? "" : "s");
      break;
    case readback_cause::end_cell:
      n = std::snprintf(
          out, size, "cell %d:%d holds byte 0xFF, which ends the record for a display; use ASCII",
          f.row, f.column);
      break;
    case readback_cause::empty_name:
    case readback_cause::none:
      n = std::snprintf(out, size, "%s",
                        "its name is empty, so a display takes its first cells for a name; give "
                        "the page a name");
      break;
  }
  if (n < 0) n = 0;
  return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size - 1);
}

bool print_readback_warning(std::FILE* out, const char* file, long line, long page,
                            const readback_fault& f) {
  // Put together first, so that the line leaves in one write even on an
  // unbuffered standard error.
  char reason[128];
  format_readback_reason(reason, sizeof reason, f);
  return std::fprintf(out, "%s:%ld: warning: a display reads page %ld otherwise: %s [%s]\n", file,
                      line, page, reason,
                      describe_kind(finding_kind::display_reads_otherwise).id) >= 0;
}

}  // namespace vantlepack
