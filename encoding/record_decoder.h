// Reading page records back into pages, as any reader of the format must.
//
// The name ends at the first byte with bit 7 set among offsets 2 to 42 of the
// record (and before its last byte); if there is none, the name is empty and
// the body starts at offset 2. The body is then run bytes (0x81..0xFE, that
// many blank cells) and literals (any other byte but 0xFF, one cell each) up
// to the end byte. A record file is records back to back. A damaged record
// whose frame is sound (a length from 4 to 980, all of its bytes present,
// and the last of them the end byte) is skipped, and the next record starts
// right after it; a broken frame ends the reading of its file, since nothing
// after it can be trusted to start a record.
#ifndef VANTLEPACK_ENCODING_RECORD_DECODER_H_
#define VANTLEPACK_ENCODING_RECORD_DECODER_H_

#include <cstdio>

#include "encoding/record_assembler.h"

namespace vantlepack {

// Cells past a page's last that the decoder may write, of no meaning, so
// that it stores whole vectors without a test for the page's end.
inline constexpr int decoded_cells_slack = 32;

// One page as a display shows it.
struct decoded_page {
  unsigned char name[max_name_bytes];  // the name bytes, bit 7 of the last one cleared
  int name_size;                       // 0 to max_name_bytes
  // Row by row, page_cells of them; blank where nothing was written. Those
  // after them are no cells of the page.
  unsigned char cells[page_cells + decoded_cells_slack];
  int cells_written;  // cells up to and including the last literal
  int fault_at;       // on damage, the offset within the record of the byte found wrong
                      // (0 for the length field and for a record cut off by the file's end)
};

enum class record_damage {
  none,
  length_below_minimum,  // the length field is below 4
  length_above_maximum,  // ... above 980
  past_end_of_file,      // the file ends before the length says the record does
  no_end_byte,           // the record's last byte is not 0xFF
  end_byte_in_body,      // a 0xFF before the record's last byte
  too_many_cells,        // the body stands for more than 936 cells
};

// True when a record with damage `d` still has a sound frame, so that the
// next record starts right after it: only its body is wrong.
bool frame_is_sound(record_damage d);

// A short description of `d` for a diagnostic ("length 2 is below 4" style
// texts are built by the caller; this is the fixed part), never null.
const char* describe(record_damage d);

// Decodes the record at `record` (length field included), of which `size`
// bytes are at hand, into `page`; bytes past the record's length are not
// looked at. Returns none, or the first damage found, in which case `page`
// holds what was read before it and page.fault_at tells where. Requires:
// size >= 2.
record_damage decode_record(const unsigned char* record, int size, decoded_page& page);

// As decode_record, when `readable` bytes from `record` may be read, past
// the record's length too, of which the first `size` are the file's: they
// are read in whole words or vectors, and change nothing that is decoded.
// Requires: readable >= size, or readable >= the record's length when it is less.
record_damage decode_record(const unsigned char* record, int size, int readable,
                            decoded_page& page);

// The bytes that a record reader takes from a regular file or a memory
// stream in one read: many records, so that a page costs no library call.
inline constexpr int record_block_bytes = 64 * 1024;
static_assert(record_block_bytes >= 2 * max_record_bytes, "a block holds a whole record");
// Bytes after a block, of no meaning, that the decoder may read past a
// record's end.
inline constexpr int record_block_slack = 64;

// Reads a record file from a stream one record at a time, in fixed memory.
// A regular file or a memory stream is read in whole blocks, and each record
// decoded where it lies in the block; any other stream (a pipe, a terminal)
// is read as far as each record goes and no further, so that a page shows
// as soon as its bytes have come.
struct record_reader {
  std::FILE* in;
  bool whole_blocks;            // the stream never waits: read it a block at a time
  long offset;                  // in the file, of the first byte of the record just read
  const unsigned char* record;  // the record just read, in `block`
  int size;     // its bytes read: all of them, or as far as its damage let it be read
  int length;   // its length field; -1 when the file ends within it
  int pos;      // the first byte of `block` not yet taken
  int end;      // the end of the bytes read into `block`
  bool at_end;  // the stream has given all it has ...
  bool failed;  // ... because a read failed
  long fills;   // reads of the stream so far
  unsigned char block[record_block_bytes + record_block_slack];
};

enum class read_result {
  page,     // a record was read and decoded without damage
  end,      // the file ended cleanly between records
  damaged,  // the record at `offset` is damaged, but its frame is sound; see `damage`
  broken,   // the frame of the record at `offset` is broken; see `damage`
  failed,   // reading the stream failed
};

// Sets `r` to read `in` from its current position, offset 0.
void start_record_reader(record_reader& r, std::FILE* in);

// As start_record_reader, when the caller has already read the file's first
// n bytes into `first` (to tell the kind of a stream that cannot be read
// again): the file is read as those bytes and then the rest of `in`.
// Requires: n <= 2.
void start_record_reader(record_reader& r, std::FILE* in, const unsigned char* first, int n);

// Reads and decodes the next record into `page`. On `page`, r.offset is the
// record's first byte, and advances past it on the next call. On `damaged`
// or `broken`, `damage` tells what is wrong and r.offset is the damaged
// record's first byte; after `damaged` the reading goes on with the next
// record. After `end`, `broken` or `failed` there is nothing more to read.
read_result read_record(record_reader& r, decoded_page& page, record_damage& damage);

// The bytes at a file's start that starts_as_text looks at.
inline constexpr int text_probe_bytes = 64;

// After `broken` at offset 0: true when the file's first text_probe_bytes
// bytes, or all of them if it is shorter, are printable ASCII, tabs, CRs and
// LFs, as a page source's are. A record file's never are, its second byte
// being 0 to 3, and nor can a sound frame start that way, since two such
// bytes make a length of at least 0x0900. Reads from the stream what the
// reader has not read of those bytes.
bool starts_as_text(record_reader& r);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_RECORD_DECODER_H_
