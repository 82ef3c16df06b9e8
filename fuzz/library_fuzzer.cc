// Feeds arbitrary bytes to the C interface of vantlepack.h three times: as
// a page record file, decoded record by record (stepping past damage whose
// frame is sound) and walked with the walker in step with the decoding; as
// a page source, converted in memory as from a stream; and as a page, its
// name length, name and cells taken from the bytes. Traps wherever the interface breaks its word: a
// decoded page that does not encode back into a record that decodes to it, a prefix of a record
// that is not too short, a source text that does not convert into the page's record, or an output
// written on an error. Every record is decoded from the fuzzer's own buffer, and every prefix from
// a copy of just its size, so that the sanitizers catch a read past either.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vantlepack.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool same_page(const vantlepack_page& a, const vantlepack_page& b) {
  return a.name_length == b.name_length && std::memcmp(a.name, b.name, a.name_length) == 0 &&
         std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

// Converts the n bytes of `text` and checks that they give the `length`
// bytes at `record`, one record.
void check_conversion(const char* text, long n, const unsigned char* record, long length) {
  char* source_bytes = static_cast<char*>(std::malloc(static_cast<std::size_t>(n)));
  std::memcpy(source_bytes, text, static_cast<std::size_t>(n));
  std::FILE* source = fmemopen(source_bytes, static_cast<std::size_t>(n), "r");
  char* written = nullptr;
  std::size_t written_size = 0;
  std::FILE* records = open_memstream(&written, &written_size);
  check(source != nullptr && records != nullptr);
  check(vantlepack_convert(source, records, nullptr) == 1);
  std::fclose(source);
  std::fclose(records);
  check(written_size == static_cast<std::size_t>(length) &&
        std::memcmp(written, record, written_size) == 0);
  std::free(written);
  std::free(source_bytes);
}

// A page that encodes: its record decodes to it, and its text, where it has
// one, converts into the record. Returns the record's length, or the error.
long check_page(const vantlepack_page& page, unsigned char* record) {
  const long length = vantlepack_encode_page(&page, record, VANTLEPACK_RECORD_MAX);
  if (length <= 0) {
    check(length == 0 || length == VANTLEPACK_ERROR_UNREADABLE);
    return length;
  }
  check(length >= 4 && length <= VANTLEPACK_RECORD_MAX);
  unsigned char untouched[VANTLEPACK_RECORD_MAX];
  std::memset(untouched, 0xAA, sizeof untouched);
  check(vantlepack_encode_page(&page, untouched, static_cast<std::size_t>(length) - 1) ==
            VANTLEPACK_ERROR_SPACE &&
        untouched[0] == 0xAA);
  vantlepack_page back;
  check(vantlepack_decode_record(record, static_cast<std::size_t>(length), &back) == length);
  check(same_page(back, page));
  char text[VANTLEPACK_SOURCE_MAX];
  const long text_length = vantlepack_write_source(&page, text, sizeof text);
  check(text_length > 0 || text_length == VANTLEPACK_ERROR_NO_SOURCE);
  if (text_length > 0) check_conversion(text, text_length, record, length);
  return length;
}

// Every record of the bytes, as a reader steps through a record file.
void check_records(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  while (pos < size) {
    const unsigned char* at = data + pos;
    const std::size_t available = size - pos;
    vantlepack_page page;
    page.name_length = 99;
    const long length = vantlepack_decode_record(at, available, &page);
    const long field = available >= 2 ? at[0] | at[1] << 8 : -1;
    if (length == VANTLEPACK_ERROR_TRUNCATED) {
      check(available < 2 || (field >= 4 && field <= VANTLEPACK_RECORD_MAX &&
                              available < static_cast<std::size_t>(field)));
      check(page.name_length == 99);
      return;
    }
    if (length == VANTLEPACK_ERROR_DAMAGED) {
      check(page.name_length == 99);
      const bool sound = field >= 4 && field <= VANTLEPACK_RECORD_MAX &&
                         available >= static_cast<std::size_t>(field) && at[field - 1] == 0xFF;
      if (!sound) return;
      pos += static_cast<std::size_t>(field);
      continue;
    }
    check(length == field && page.name_length <= VANTLEPACK_NAME_MAX);
    // One byte short is too short, read from a copy of that size.
    auto* prefix = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(length) - 1));
    std::memcpy(prefix, at, static_cast<std::size_t>(length) - 1);
    vantlepack_page unused;
    check(vantlepack_decode_record(prefix, static_cast<std::size_t>(length) - 1, &unused) ==
          VANTLEPACK_ERROR_TRUNCATED);
    std::free(prefix);
    // A decoded named page always encodes, maybe into other bytes than these
    // (two run bytes where the converter writes one), and into a record that
    // decodes to it: no name byte has bit 7 set, nor is any cell a run or an
    // end byte. A nameless one may not, as
    // its blank literals become run bytes that a reader takes for a name's
    // end, or nothing at all.
    unsigned char record[VANTLEPACK_RECORD_MAX];
    check(check_page(page, record) > 0 || page.name_length == 0);
    pos += static_cast<std::size_t>(length);
  }
}

// The walker tells of each record what the decoding tells, steps as a reader
// steps, and ends where it ends.
void check_walk(const std::uint8_t* data, std::size_t size) {
  vantlepack_record r;
  r.size = sizeof r;
  std::size_t at = 0;
  while (vantlepack_next_record(data, size, at, &r, nullptr) > 0) {
    vantlepack_page page;
    const long length = vantlepack_decode_record(data + at, size - at, &page);
    check(r.offset == at && r.next > at && r.next <= size);
    check((r.fault == 0) == (length > 0) && (r.fault == 0) == (r.fault_text[0] == '\0'));
    check(std::memchr(r.fault_text, '\0', sizeof r.fault_text) != nullptr);
    if (length > 0) check(r.length == static_cast<std::uint32_t>(length));
    const bool steps = r.fault == 0 || r.fault == VANTLEPACK_ERROR_END_IN_BODY ||
                       r.fault == VANTLEPACK_ERROR_TOO_MANY_CELLS;
    check(r.next == (steps ? at + r.length : size));
    at = static_cast<std::size_t>(r.next);
  }
  check(at == size);
}

// The bytes as a source: converted in memory, they give what a stream gives,
// and a buffer one byte short is told so, with nothing written past it.
void check_buffer_conversion(const std::uint8_t* data, std::size_t size) {
  auto* source_bytes = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(source_bytes, data, size);
  // fmemopen takes no empty buffer: an empty source is an empty file.
  std::FILE* source = size == 0 ? std::fopen("/dev/null", "r") : fmemopen(source_bytes, size, "r");
  char* written = nullptr;
  std::size_t written_size = 0;
  std::FILE* records = open_memstream(&written, &written_size);
  check(source != nullptr && records != nullptr);
  const long count = vantlepack_convert(source, records, nullptr);
  std::fclose(source);
  std::fclose(records);
  auto* out = static_cast<unsigned char*>(std::malloc(written_size + 1));
  std::size_t needed = 0;
  check(vantlepack_convert_buffer(data, size, out, written_size, &needed, nullptr, nullptr) ==
            count &&
        needed == written_size && std::memcmp(out, written, written_size) == 0);
  if (written_size > 0) {
    out[written_size - 1] = 0xAA;
    check(vantlepack_convert_buffer(data, size, out, written_size - 1, &needed, nullptr, nullptr) ==
              VANTLEPACK_ERROR_SPACE &&
          needed == written_size && out[written_size - 1] == 0xAA);
  }
  std::free(out);
  std::free(written);
  std::free(source_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_records(data, size);
  check_walk(data, size);
  check_buffer_conversion(data, size);
  // The same bytes as a page: a name length, the name, the cells.
  if (size > 0) {
    vantlepack_page page;
    std::memset(page.name, 0, sizeof page.name);
    std::memset(page.cells, ' ', sizeof page.cells);
    page.name_length = data[0] % (VANTLEPACK_NAME_MAX + 1);
    const std::size_t name = size - 1 < page.name_length ? size - 1 : page.name_length;
    std::memcpy(page.name, data + 1, name);
    const std::size_t cells =
        size - 1 - name < sizeof page.cells ? size - 1 - name : sizeof page.cells;
    std::memcpy(page.cells, data + 1 + name, cells);
    unsigned char record[VANTLEPACK_RECORD_MAX];
    check_page(page, record);
  }
  return 0;
}
