/*
 * Runs the encoder over bytes held in memory, and turns bytes into hexadecimal text and back.
 * Whatever open_capture opens must go through close_capture, which alone frees the buffer.
 */
#include "tests/memory_stream.h"

#include <cstdlib>

namespace vantlepack::testing {

bool open_capture(output_capture& c) {
  c.file = open_memstream(&c.data, &c.size);
  return c.file != nullptr;
}

std::string close_capture(output_capture& c) {
  // Closing comes first: it flushes the stream and brings data and size up to date, while the
  // buffer stays allocated until freed here.
  std::fclose(c.file);
  std::string bytes(c.data, c.size);
  std::free(c.data);
  c = output_capture{};
  return bytes;
}

encoded encode_bytes(std::string_view source, std::string* warnings) {
  std::string copy(source);  // fmemopen wants a buffer, even for an empty source
  std::FILE* in = fmemopen(copy.data(), copy.size(), "rb");
  output_capture out;
  output_capture messages;
  output_capture lines;
  if (in == nullptr || !open_capture(out) || !open_capture(messages) || !open_capture(lines)) {
    std::abort();
  }
  readback_report report{lines.file, "SOURCE", 0, false};
  encode_options options;
  if (warnings != nullptr) options.report = &report;
  const encode_status status = encode_pages(in, out.file, messages.file, options);
  std::fclose(in);
  if (warnings != nullptr) {
    *warnings = close_capture(lines);
  } else {
    // Closed even when no warnings are wanted, to free its buffer.
    close_capture(lines);
  }
  std::string records = close_capture(out);
  return {status, records, close_capture(messages)};
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    // Unsigned, so that 0xB1 gives the indexes 11 and 1, never a negative one.
    const auto b = static_cast<unsigned char>(c);
    if (!text.empty()) text.push_back(' ');
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0xF]);
  }
  return text;
}

std::string from_hex(const char* text) {
  std::string out;
  for (char* end = nullptr;; text = end) {
    const unsigned long b = std::strtoul(text, &end, 16);
    // With no digits left to convert, strtoul sets end back to text, which ends the loop.
    if (end == text) return out;
    out.push_back(static_cast<char>(b));
  }
}

}  // namespace vantlepack::testing
