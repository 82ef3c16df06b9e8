// The C interface of vantlepack.h: a thin layer over the codec in encoding/,
// the same code that the programs are built from. It checks the caller's
// arguments, hands the work to the codec and copies the result out, so that
// nothing is written on an error.
#include "vantlepack.h"

#include <cstdlib>
#include <cstring>

#include "encoding/coding.h"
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
static_assert(VANTLEPACK_VERSION_MINOR < 100 && VANTLEPACK_VERSION_PATCH < 100,
              "a version number tells MINOR and PATCH apart");

constexpr readback_cause reads_back = readback_cause::none;

// A name of at most 41 bytes: the codec takes no longer one.
bool name_in_range(const vantlepack_page& page) { return page.name_length <= max_name_bytes; }

page_record encode(record_assembler& a, const vantlepack_page& page) {
  return encode_page(a, page.name, static_cast<int>(page.name_length), page.cells);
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
  vantlepack::classify_page(page->cells, w.classes);
  vantlepack::page_facts facts;
  vantlepack::start_page_facts(facts, page->name, n);
  int cells_written = 0;
  if (!w.classes.high && vantlepack::reads_back_unchanged(facts)) {
    // A named page with no byte of 0x81 or more reads back from its record,
    // which it has, as any page with a name: it needs no coding to tell.
    cells_written = vantlepack::last_cell_written(w.classes);
  } else {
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

}  // extern "C"
