// Whether a page's record reads back as the page it was made of.
//
// A reader cannot tell a name byte or a cell with bit 7 set from the name's
// marked last byte, a run byte or the end byte, and it takes the first byte
// with bit 7 set among a record's first 41 for the end of a name, even when
// the page has none. Such a page is written all the same, as the format has
// no escape; these functions find it, and the first byte at fault, so that
// every program reports the same pages for the same cause.
#ifndef VANTLEPACK_ENCODING_READBACK_H_
#define VANTLEPACK_ENCODING_READBACK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "encoding/record_assembler.h"

namespace vantlepack {

// What a writer knows of a page beyond its record bytes, which cannot tell a
// literal with bit 7 set from a run byte.
struct page_facts {
  int name_size;         // name bytes as the page has them, 0 to max_name_bytes
  int name_high_at;      // index of the name's first byte with bit 7 set; -1 if none
  int high_literal_at;   // offset in the record of the first literal 0x81..0xFF; -1 if none
  int high_literal_row;  // ... its row and column in the page, from 0
  int high_literal_column;
};

// Notes in `f` the first of the n bytes at `name` that has bit 7 set.
void scan_page_name(page_facts& f, const unsigned char* name, int n);

// Starts the facts of a page named by the n bytes at `name`. A caller that
// knows them free of bytes with bit 7 set passes `scan` false, and they are
// not looked at.
inline void start_page_facts(page_facts& f, const unsigned char* name, int n, bool scan = true) {
  f.name_size = n;
  f.name_high_at = -1;
  f.high_literal_at = -1;
  if (scan) scan_page_name(f, name, n);
}

// True when the page certainly reads back unchanged: it has a name, and no
// byte of its name or of its literals has bit 7 set. Only a page for which it
// is false needs find_readback_fault.
inline bool reads_back_unchanged(const page_facts& f) {
  return f.name_size > 0 && f.name_high_at < 0 && f.high_literal_at < 0;
}

// As append_cells (of which it has the requirements), and notes in `f` the
// first literal with bit 7 set that is not a run byte's value already known:
// its offset, and its column in row `row`.
void append_cells_noting(record_assembler& a, page_facts& f, const unsigned char* cells,
                         std::uint64_t blanks, int n, int row);

enum class readback_cause {
  none,        // the record reads back as the page
  name_byte,   // a name byte has bit 7 set
  run_cell,    // a cell holds 0x81..0xFE, which a reader takes for blanks
  end_cell,    // a cell holds 0xFF, which a reader takes for the record's end
  empty_name,  // the page has no name, and a reader takes its first bytes for one
};

// The first cause, in the record's byte order, why a reader decodes a record
// otherwise than the page it was made of.
struct readback_fault {
  readback_cause cause;
  unsigned char byte;  // the byte at fault, for name_byte, run_cell and end_cell
  int row;             // the cell's row, from 1, for run_cell and end_cell
  int column;          // the cell's column, or the name byte's, from 1
};

// Decides, exactly, whether the `length` bytes at `record`, made of a page
// whose facts are `f`, read back as that page. Requires: the record was
// closed by close_record from that page's name and cells.
readback_fault find_readback_fault(const unsigned char* record, int length, const page_facts& f);

// A bit for each byte that a reader looks at for a name's end (the first 41
// after the length, short of the end byte), bit i for record[2 + i], set
// where the byte has bit 7 set. In a page with no name, the lowest is the
// byte that a display takes for the name's end. Requires: `record` as for
// find_readback_fault, in the assembler's buffer, which is read past it; its
// length and end byte are not looked at.
inline std::uint64_t name_end_candidates(const unsigned char* record, int length) {
  constexpr int window_bytes = 48;
  static_assert(max_name_bytes <= window_bytes && 2 + window_bytes <= record_buffer_bytes,
                "the bytes looked at are read whole within the buffer");
  const int looked_at = length - 3 < max_name_bytes ? length - 3 : max_name_bytes;
  std::uint64_t high = 0;
  // Only as many steps as the bytes looked at take: a short record, as a
  // page without a name usually is, takes one.
#if defined(VANTLEPACK_SSE2)
  for (int i = 0; i < window_bytes; i += vector_bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 2 + i));
    high |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << i;
    if (looked_at <= i + vector_bytes) break;
  }
#else
  for (int i = 0; i < window_bytes; i += 8) {
    high |= std::uint64_t{gather_high_bits(load_word(record + 2 + i) & high_bits_of_bytes)} << i;
    if (looked_at <= i + 8) break;
  }
#endif
  return high & ((std::uint64_t{1} << looked_at) - 1);
}

// True exactly when find_readback_fault finds no fault: as
// reads_back_unchanged, and for a page with no name, when none of its first
// bytes is taken for a name's end. Requires: as for find_readback_fault, but
// that the length and the end byte, which are not looked at, may be missing
// yet: the record may be decided before it is closed.
inline bool record_reads_back_unchanged(const unsigned char* record, int length,
                                        const page_facts& f) {
  if (f.name_high_at >= 0 || f.high_literal_at >= 0) return false;
  return f.name_size > 0 || name_end_candidates(record, length) == 0;
}

// Writes the REASON of `f` (see print_readback_warning), without a line
// end, into the `size` bytes at `out`, cut to fit; returns its length.
// Requires: f.cause is not none, and size >= 1.
int format_readback_reason(char* out, std::size_t size, const readback_fault& f);

// Writes "FILE:LINE: warning: a display reads page N otherwise: REASON [ID]\n" to
// `out`, with `file` as it is given (escape it first). Returns false when
// the write failed. Requires: f.cause is not none.
bool print_readback_warning(std::FILE* out, const char* file, long line, long page,
                            const readback_fault& f);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_READBACK_H_
