// In-memory streams for feeding the encoder and catching what it writes.
#ifndef VANTLEPACK_TESTS_MEMORY_STREAM_H_
#define VANTLEPACK_TESTS_MEMORY_STREAM_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "encoding/line_reader.h"
#include "encoding/page_encoder.h"

namespace vantlepack::testing {

// A stream that collects what is written to it.
struct output_capture {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* file = nullptr;
};

// Opens `c.file`; returns false when no stream could be made.
bool open_capture(output_capture& c);

// Closes `c.file` and returns everything written to it.
std::string close_capture(output_capture& c);

// What one conversion gave.
struct encoded {
  encode_status status;
  std::string records;
  std::string messages;
};

// Runs encode_pages over `source`, all three streams in memory. With
// `warnings`, the pages that a display reads otherwise are reported there,
// their lines beginning "SOURCE:".
encoded encode_bytes(std::string_view source, std::string* warnings = nullptr);

// Bytes written as hexadecimal pairs separated by spaces ("05 00 50 B1 FF"),
// so that a failing comparison shows them readably.
std::string hex(std::string_view bytes);

// The bytes that hexadecimal pairs separated by blanks stand for:
// from_hex("05 00 FF") is three bytes.
std::string from_hex(const char* text);

// Runs the conversions of a scope with the read block cut down to `bytes`
// (0: the whole block), so that short sources cross many of its ends.
struct small_read_block {
  explicit small_read_block(std::size_t bytes) { limit_read_block_for_testing(bytes); }
  ~small_read_block() { limit_read_block_for_testing(0); }
  small_read_block(const small_read_block&) = delete;
  small_read_block& operator=(const small_read_block&) = delete;
};

}  // namespace vantlepack::testing

#endif  // VANTLEPACK_TESTS_MEMORY_STREAM_H_
