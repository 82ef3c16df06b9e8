// The C interface of vantlepack.h: a thin layer over the codec in encoding/,
// the same code that the programs are built from. It checks the caller's
// arguments, hands the work to the codec and copies the result out, so that
// nothing is written on an error.
#include "vantlepack.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoding/coding.h"
#include "encoding/damage_text.h"
#include "encoding/finding.h"
#include "encoding/page_codec.h"
#include "encoding/page_encoder.h"
#include "encoding/readback.h"
#include "encoding/record_decoder.h"
#include "encoding/source_writer.h"

namespace vantlepack {
namespace {

static_assert(VANTLEPACK_ROWS == page_rows && VANTLEPACK_COLUMNS == page_columns &&
                  VANTLEPACK_CELLS == page_cells && VANTLEPACK_NAME_MAX == max_name_bytes &&
                  VANTLEPACK_RECORD_MAX == max_record_bytes &&
                  VANTLEPACK_SOURCE_MAX == longest_page_source_bytes,
              "the header's sizes are the codec's");
static_assert(VANTLEPACK_FAULT_TEXT_MAX == damage_text_bytes,
              "a record's fault text holds any that the decoder's readers tell");
// The struct of 0.3: a caller's struct of this size or more has every field.
constexpr std::uint32_t record_struct_bytes = 128;
static_assert(sizeof(vantlepack_record) == record_struct_bytes, "the 0.3 struct keeps its size");
static_assert(VANTLEPACK_VERSION_MINOR < 100 && VANTLEPACK_VERSION_PATCH < 100,
              "a version number tells MINOR and PATCH apart");

constexpr readback_cause reads_back = readback_cause::none;

// A name of at most 41 bytes: the codec takes no longer one.
bool name_in_range(const vantlepack_page& page) { return page.name_length <= max_name_bytes; }

page_record encode(record_assembler& a, const vantlepack_page& page) {
  return encode_page(a, page.name, static_cast<int>(page.name_length), page.cells);
}

// The error value that tells a record's damage.
int damage_code(record_damage d) {
  switch (d) {
    case record_damage::none:
      return 0;
    case record_damage::length_below_minimum:
      return VANTLEPACK_ERROR_LENGTH_BELOW;
    case record_damage::length_above_maximum:
      return VANTLEPACK_ERROR_LENGTH_ABOVE;
    case record_damage::past_end_of_file:
      return VANTLEPACK_ERROR_TRUNCATED;
    case record_damage::no_end_byte:
      return VANTLEPACK_ERROR_NO_END_BYTE;
    case record_damage::end_byte_in_body:
      return VANTLEPACK_ERROR_END_IN_BODY;
    case record_damage::too_many_cells:
      return VANTLEPACK_ERROR_TOO_MANY_CELLS;
  }
  return VANTLEPACK_ERROR_DAMAGED;
}

// Writes the n bytes of a page name at `name` to `out` as UTF-8, each byte
// that begins no UTF-8 sequence as U+FFFD, as the JSON findings give it;
// `out` holds name_text_bytes.
constexpr int name_text_bytes = 3 * max_name_bytes + 1;
void name_as_utf8(const unsigned char* name, int n, char* out) {
  int at = 0;
  for (int i = 0; i < n;) {
    std::uint32_t code = 0;
    const int size = name[i] < 0x80 ? 1 : utf8_sequence(name + i, static_cast<size_t>(n - i), code);
    if (size == 0) {
      std::memcpy(out + at, "\xEF\xBF\xBD", 3);
      at += 3;
      ++i;
    } else {
      std::memcpy(out + at, name + i, static_cast<size_t>(size));
      at += size;
      i += size;
    }
  }
  out[at] = '\0';
}

// The caller's callback, to which each finding of a check is handed on.
struct check_relay {
  vantlepack_finding_callback callback;
  void* user;
};

void relay_finding(void* context, const finding& f) {
  const auto* relay = static_cast<const check_relay*>(context);
  if (relay->callback == nullptr) return;
  char name[name_text_bytes];
  name_as_utf8(f.page_name, f.page_name == nullptr ? 0 : f.page_name_size, name);
  vantlepack_finding out;
  out.size = sizeof out;
  out.page = static_cast<std::uint32_t>(f.page);
  out.line = static_cast<std::uint64_t>(f.line);
  out.column = static_cast<std::uint32_t>(f.column);
  out.byte_column = static_cast<std::uint32_t>(f.byte_column);
  out.page_name = name;
  out.id = f.id;
  out.severity = f.severity;
  out.message = f.message;
  out.fix = f.fix;
  relay->callback(&out, relay->user);
}

// A source in memory, read as a stream is, so that the converter reads it
// exactly as it reads a file.
struct memory_source {
  const unsigned char* bytes;
  std::size_t size;
  std::size_t pos;
};

ssize_t read_memory(void* cookie, char* to, std::size_t n) {
  auto* m = static_cast<memory_source*>(cookie);
  const std::size_t rest = m->size - m->pos;
  const std::size_t k = n < rest ? n : rest;
  std::memcpy(to, m->bytes + m->pos, k);
  m->pos += k;
  return static_cast<ssize_t>(k);
}

// The caller's buffer, written as a stream: bytes past its capacity are
// counted and dropped.
struct memory_sink {
  unsigned char* bytes;
  std::size_t capacity;
  std::size_t size;  // bytes written, those dropped included
};

ssize_t write_memory(void* cookie, const char* from, std::size_t n) {
  auto* m = static_cast<memory_sink*>(cookie);
  if (m->size < m->capacity) {
    const std::size_t room = m->capacity - m->size;
    std::memcpy(m->bytes + m->size, from, n < room ? n : room);
  }
  m->size += n;
  return static_cast<ssize_t>(n);
}

// A stream over a cookie, with the stream's own buffer: the converter reads
// and writes whole blocks, larger than it, which go straight between its
// buffers and the memory. (An unbuffered stream would be read a byte at a
// time.)
std::FILE* open_memory(void* cookie, const char* mode, cookie_io_functions_t io) {
  return fopencookie(cookie, mode, io);
}

// Converts the source at `in` into `out` as the program does; returns the
// number of records or an error.
long convert_memory(memory_source& in, memory_sink& out) {
  std::FILE* source = open_memory(&in, "r", {read_memory, nullptr, nullptr, nullptr});
  std::FILE* records = open_memory(&out, "w", {nullptr, write_memory, nullptr, nullptr});
  auto* buffers = static_cast<encode_buffers*>(std::malloc(sizeof(encode_buffers)));
  long result = VANTLEPACK_ERROR_MEMORY;
  if (source != nullptr && records != nullptr && buffers != nullptr) {
    encode_options options;
    options.read_as_bytes_come = false;
    const encode_status status = encode_pages(source, records, nullptr, options, *buffers);
    // Neither stream fails: a failure would be the converter's own.
    result = status == encode_status::ok && std::fflush(records) == 0 ? buffers->records.count
                                                                      : VANTLEPACK_ERROR_WRITE;
  }
  std::free(buffers);
  if (records != nullptr) std::fclose(records);
  if (source != nullptr) std::fclose(source);
  return result;
}

}  // namespace
}  // namespace vantlepack

using vantlepack::decoded_page;
using vantlepack::encode_status;
using vantlepack::page_record;
using vantlepack::record_assembler;
using vantlepack::record_damage;

extern "C" {

[[gnu::visibility("default")]] unsigned vantlepack_version_number() {
  return VANTLEPACK_VERSION_NUMBER;
}

[[gnu::visibility("default")]] const char* vantlepack_version_string() {
  return VANTLEPACK_LIBRARY_VERSION;
}

[[gnu::visibility("default")]] const char* vantlepack_error_text(int code) {
  switch (code) {
    case VANTLEPACK_ERROR_ARGUMENT:
      return "a null pointer or a size out of range";
    case VANTLEPACK_ERROR_TRUNCATED:
      return "the bytes end before the record does";
    case VANTLEPACK_ERROR_DAMAGED:
      return "the bytes are no page record";
    case VANTLEPACK_ERROR_UNREADABLE:
      return "a reader would decode the page's record to another page";
    case VANTLEPACK_ERROR_SPACE:
      return "the output buffer is too small";
    case VANTLEPACK_ERROR_READ:
      return "reading a stream failed";
    case VANTLEPACK_ERROR_WRITE:
      return "writing or flushing a stream failed";
    case VANTLEPACK_ERROR_NO_SOURCE:
      return "no page source converts into the page's record";
    case VANTLEPACK_ERROR_MEMORY:
      return "no memory for the conversion's buffers";
    case VANTLEPACK_ERROR_LENGTH_BELOW:
      return vantlepack::describe(record_damage::length_below_minimum);
    case VANTLEPACK_ERROR_LENGTH_ABOVE:
      return vantlepack::describe(record_damage::length_above_maximum);
    case VANTLEPACK_ERROR_NO_END_BYTE:
      return vantlepack::describe(record_damage::no_end_byte);
    case VANTLEPACK_ERROR_END_IN_BODY:
      return vantlepack::describe(record_damage::end_byte_in_body);
    case VANTLEPACK_ERROR_TOO_MANY_CELLS:
      return vantlepack::describe(record_damage::too_many_cells);
    default:
      return code >= 0 ? "no error" : "unknown error";
  }
}

[[gnu::visibility("default")]] long vantlepack_encode_page(const vantlepack_page* page,
                                                           unsigned char* out, size_t capacity) {
  if (page == nullptr || out == nullptr || !vantlepack::name_in_range(*page)) {
    return VANTLEPACK_ERROR_ARGUMENT;
  }
  record_assembler a;
  const page_record made = vantlepack::encode(a, *page);
  if (made.length == 0) return 0;
  if (made.fault.cause != vantlepack::reads_back) return VANTLEPACK_ERROR_UNREADABLE;
  if (capacity < static_cast<size_t>(made.length)) return VANTLEPACK_ERROR_SPACE;
  std::memcpy(out, a.record, static_cast<size_t>(made.length));
  return made.length;
}

[[gnu::visibility("default")]] long vantlepack_decode_record(const unsigned char* bytes,
                                                             size_t available,
                                                             vantlepack_page* page) {
  if (bytes == nullptr || page == nullptr) return VANTLEPACK_ERROR_ARGUMENT;
  if (available < 2) return VANTLEPACK_ERROR_TRUNCATED;
  // No record is longer: the decoder looks at no more than its length, and
  // at none of it while fewer bytes are at hand.
  const int size = available < vantlepack::max_record_bytes ? static_cast<int>(available)
                                                            : vantlepack::max_record_bytes;
  decoded_page decoded;
  const record_damage damage = vantlepack::decode_record(bytes, size, decoded);
  if (damage == record_damage::past_end_of_file) return VANTLEPACK_ERROR_TRUNCATED;
  if (damage != record_damage::none) return VANTLEPACK_ERROR_DAMAGED;
  // Read before the page is written: a caller whose record lies in the page
  // would otherwise be given a length made of the cells.
  const long length = vantlepack::decode_fixed16(bytes);
  const auto name_length = static_cast<size_t>(decoded.name_size);
  std::memcpy(page->name, decoded.name, name_length);
  std::memset(page->name + name_length, 0, sizeof page->name - name_length);
  page->name_length = name_length;
  std::memcpy(page->cells, decoded.cells, sizeof page->cells);
  return length;
}

[[gnu::visibility("default")]] long vantlepack_write_source(const vantlepack_page* page, char* out,
                                                            size_t capacity) {
  if (page == nullptr || out == nullptr || !vantlepack::name_in_range(*page)) {
    return VANTLEPACK_ERROR_ARGUMENT;
  }
  // About 3 KiB of stack in all.
  vantlepack::source_writer w;
  const int n = static_cast<int>(page->name_length);
  // The cells' blanks and bytes alone first: a page that reads back needs
  // no coded copy of its cells.
  vantlepack::classify_page_blanks(page->cells, w.classes);
  vantlepack::page_facts facts;
  vantlepack::start_page_facts(facts, page->name, n);
  int cells_written = 0;
  if (!w.classes.high && vantlepack::reads_back_unchanged(facts)) {
    // A named page with no byte of 0x81 or more reads back from its record,
    // which it has, as any page with a name: it needs no coding to tell.
    cells_written = vantlepack::last_cell_written(w.classes);
  } else {
    vantlepack::classify_page(page->cells, w.classes);
    const page_record made =
        vantlepack::encode_classified_page(w.converted, page->name, n, page->cells, w.classes);
    if (made.length == 0) return 0;
    if (made.fault.cause != vantlepack::reads_back) return VANTLEPACK_ERROR_NO_SOURCE;
    cells_written = made.cells_written;
  }
  // The page reads back from its record, so it is that record's decoding,
  // and its text alone is left to be written.
  if (vantlepack::write_page_text(w, page->name, n, page->cells, cells_written, w.classes) !=
      vantlepack::source_refusal::none) {
    return VANTLEPACK_ERROR_NO_SOURCE;
  }
  if (capacity < static_cast<size_t>(w.size)) return VANTLEPACK_ERROR_SPACE;
  std::memcpy(out, w.text, static_cast<size_t>(w.size));
  return w.size;
}

[[gnu::visibility("default")]] long vantlepack_convert(FILE* source, FILE* records,
                                                       FILE* messages) {
  if (source == nullptr || records == nullptr) return VANTLEPACK_ERROR_ARGUMENT;
  // One fixed block for the call: the codec keeps nothing of its own.
  auto* buffers =
      static_cast<vantlepack::encode_buffers*>(std::malloc(sizeof(vantlepack::encode_buffers)));
  if (buffers == nullptr) return VANTLEPACK_ERROR_MEMORY;
  vantlepack::encode_options options;
  // The caller may have read from the stream already: its buffer counts.
  options.read_as_bytes_come = false;
  // An error indicator that the caller left set tells nothing of this call's
  // writes: only one that was clear is judged, beside the results of the
  // writes and flushes themselves.
  const bool records_clear = std::ferror(records) == 0;
  const bool messages_clear = messages != nullptr && std::ferror(messages) == 0;
  const encode_status status =
      vantlepack::encode_pages(source, records, messages, options, *buffers);
  const long count = buffers->records.count;
  std::free(buffers);
  const bool records_out =
      std::fflush(records) == 0 && !(records_clear && std::ferror(records) != 0);
  const bool messages_out =
      messages == nullptr ||
      (std::fflush(messages) == 0 && !(messages_clear && std::ferror(messages) != 0));
  if (status == encode_status::write_failed || !records_out || !messages_out) {
    return VANTLEPACK_ERROR_WRITE;
  }
  if (status == encode_status::read_failed) return VANTLEPACK_ERROR_READ;
  return count;
}

// The records are written through the stream over `records`, which the
// analyzer does not follow.
// NOLINTBEGIN(readability-non-const-parameter)
[[gnu::visibility("default")]] long vantlepack_convert_buffer(const unsigned char* source,
                                                              size_t size, unsigned char* records,
                                                              size_t capacity, size_t* needed,
                                                              vantlepack_finding_callback callback,
                                                              void* user) {
  // NOLINTEND(readability-non-const-parameter)
  if (source == nullptr || (records == nullptr && capacity != 0)) return VANTLEPACK_ERROR_ARGUMENT;
  if (callback != nullptr) {
    const long found = vantlepack_check(source, size, callback, user);
    if (found < 0) return found;
  }
  vantlepack::memory_source in{source, size, 0};
  vantlepack::memory_sink out{records, capacity, 0};
  const long count = vantlepack::convert_memory(in, out);
  if (count < 0) return count;
  if (needed != nullptr) *needed = out.size;
  return out.size > capacity ? VANTLEPACK_ERROR_SPACE : count;
}

[[gnu::visibility("default")]] long vantlepack_check(const unsigned char* source, size_t size,
                                                     vantlepack_finding_callback callback,
                                                     void* user) {
  if (source == nullptr) return VANTLEPACK_ERROR_ARGUMENT;
  vantlepack::check_relay relay{callback, user};
  const long found =
      vantlepack::check_source_buffer(source, size, 0, vantlepack::relay_finding, &relay);
  return found < 0 ? VANTLEPACK_ERROR_MEMORY : found;
}

[[gnu::visibility("default")]] int vantlepack_next_record(const unsigned char* data, size_t size,
                                                          size_t offset, vantlepack_record* record,
                                                          vantlepack_page* page) {
  if (data == nullptr || record == nullptr || record->size < vantlepack::record_struct_bytes ||
      offset > size) {
    return VANTLEPACK_ERROR_ARGUMENT;
  }
  if (offset == size) return 0;
  const unsigned char* bytes = data + offset;
  const size_t available = size - offset;
  decoded_page decoded;
  record_damage damage = record_damage::past_end_of_file;
  int length = -1;
  decoded.fault_at = 0;
  if (available >= 2) {
    length = vantlepack::decode_fixed16(bytes);
    // No record is longer: the decoder looks at no more than its length.
    const int at_hand = available < vantlepack::max_record_bytes ? static_cast<int>(available)
                                                                 : vantlepack::max_record_bytes;
    damage = vantlepack::decode_record(bytes, at_hand, decoded);
  }
  record->fault = vantlepack::damage_code(damage);
  record->offset = offset;
  // A damaged record whose frame is sound is stepped past; after a broken
  // one, nothing can be trusted to start a record.
  const bool framed = damage == record_damage::none || vantlepack::frame_is_sound(damage);
  record->next = framed ? offset + static_cast<size_t>(length) : size;
  record->length = length < 0 ? 0 : static_cast<std::uint32_t>(length);
  record->fault_at = static_cast<std::uint32_t>(decoded.fault_at);
  record->fault_text[0] = '\0';
  if (damage != record_damage::none) {
    vantlepack::format_damage(record->fault_text, sizeof record->fault_text, damage, length,
                              decoded.fault_at);
  } else if (page != nullptr) {
    const auto name_length = static_cast<size_t>(decoded.name_size);
    std::memcpy(page->name, decoded.name, name_length);
    std::memset(page->name + name_length, 0, sizeof page->name - name_length);
    page->name_length = name_length;
    std::memcpy(page->cells, decoded.cells, sizeof page->cells);
  }
  return 1;
}

}  // extern "C"
