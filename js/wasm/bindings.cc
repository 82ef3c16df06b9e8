// What the JavaScript module calls: the functions of vantlepack.h with flat
// arguments (pointers into the module's memory and sizes), so that the
// JavaScript side never lays out a struct of the C interface, whose layout
// differs between platforms. Each one only moves bytes between the caller's
// buffers and the library's; every rule is the library's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoding/byte_classes.h"
#include "vantlepack.h"

namespace {

// The page that a caller's name and cells describe; the name's length is
// checked by the library, so a long one is passed on as it is, but only
// 41 bytes of it are ever copied.
void fill_page(vantlepack_page& page, const unsigned char* name, size_t name_length,
               const unsigned char* cells) {
  std::memset(page.name, 0, sizeof page.name);
  std::memcpy(page.name, name, name_length < sizeof page.name ? name_length : sizeof page.name);
  page.name_length = name_length;
  std::memcpy(page.cells, cells, sizeof page.cells);
}

}  // namespace

extern "C" {

// vantlepack_encode_page of the page of `name` and `cells` (936 bytes) into
// `out` (980 bytes).
[[gnu::used]] long vantlepack_js_encode_page(const unsigned char* name, size_t name_length,
                                             const unsigned char* cells, unsigned char* out) {
  vantlepack_page page;
  fill_page(page, name, name_length, cells);
  return vantlepack_encode_page(&page, out, VANTLEPACK_RECORD_MAX);
}

// vantlepack_decode_record of `available` bytes at `bytes`, the page's name
// to `name` (41 bytes), its length to `*name_length` and its cells to
// `cells` (936 bytes).
[[gnu::used]] long vantlepack_js_decode_record(const unsigned char* bytes, size_t available,
                                               unsigned char* name, size_t* name_length,
                                               unsigned char* cells) {
  vantlepack_page page;
  const long length = vantlepack_decode_record(bytes, available, &page);
  if (length < 0) return length;
  std::memcpy(name, page.name, sizeof page.name);
  *name_length = page.name_length;
  std::memcpy(cells, page.cells, sizeof page.cells);
  return length;
}

// vantlepack_write_source of the page of `name` and `cells` into `out`
// (1003 bytes).
[[gnu::used]] long vantlepack_js_write_source(const unsigned char* name, size_t name_length,
                                              const unsigned char* cells, char* out) {
  vantlepack_page page;
  fill_page(page, name, name_length, cells);
  return vantlepack_write_source(&page, out, VANTLEPACK_SOURCE_MAX);
}

// vantlepack_convert_buffer of the `size` bytes at `source` into
// `capacity` bytes at `records`, the size needed to `*needed`.
[[gnu::used]] long vantlepack_js_convert(const unsigned char* source, size_t size,
                                         unsigned char* records, size_t capacity, size_t* needed) {
  return vantlepack_convert_buffer(source, size, capacity == 0 ? nullptr : records, capacity,
                                   needed, nullptr, nullptr);
}

// vantlepack_check of the `size` bytes at `source`, its findings in a
// buffer of malloc's, to `*findings` and `*findings_size`, which the caller
// frees, also on an error: each finding's page, line, column and byte
// column in decimal, then its page name, ID, severity, message and fix,
// each ended by a NUL. All of it is UTF-8, so the caller decodes the whole
// at once and splits it, which costs far less than decoding each field.
[[gnu::used]] long vantlepack_js_check(const unsigned char* source, size_t size, char** findings,
                                       size_t* findings_size) {
  *findings = nullptr;
  *findings_size = 0;
  FILE* out = open_memstream(findings, findings_size);
  if (out == nullptr) return VANTLEPACK_ERROR_MEMORY;
  const auto told = [](const vantlepack_finding* f, void* user) {
    auto* to = static_cast<FILE*>(user);
    for (const uint64_t number :
         {uint64_t{f->page}, f->line, uint64_t{f->column}, uint64_t{f->byte_column}}) {
      char digits[21];
      char* at = digits + sizeof digits;
      *--at = '\0';
      uint64_t rest = number;
      do {
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
      } while (rest != 0);
      std::fwrite(at, 1, static_cast<size_t>(digits + sizeof digits - at), to);
    }
    for (const char* text : {f->page_name, f->id, f->severity, f->message, f->fix}) {
      std::fwrite(text, 1, std::strlen(text) + 1, to);
    }
  };
  const long count = vantlepack_check(source, size, told, out);
  const bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written) return count < 0 ? count : VANTLEPACK_ERROR_MEMORY;
  return count;
}

// vantlepack_next_record at `offset` of the `size` bytes at `data`: its
// fault, length and next offset to `fields` (three 32-bit numbers; a record
// file that fits the module's memory has offsets below 2^32), its fault's
// text to `fault_text` (96 bytes), and a sound record's page to `name`,
// `*name_length` and `cells` as vantlepack_js_decode_record gives them.
[[gnu::used]] int vantlepack_js_next_record(const unsigned char* data, size_t size, size_t offset,
                                            int32_t* fields, char* fault_text, unsigned char* name,
                                            size_t* name_length, unsigned char* cells) {
  vantlepack_record record;
  record.size = sizeof record;
  vantlepack_page page;
  const int told = vantlepack_next_record(data, size, offset, &record, &page);
  if (told <= 0) return told;
  fields[0] = record.fault;
  fields[1] = static_cast<int32_t>(record.length);
  fields[2] = static_cast<int32_t>(record.next);
  std::memcpy(fault_text, record.fault_text, sizeof record.fault_text);
  if (record.fault == 0) {
    std::memcpy(name, page.name, sizeof page.name);
    *name_length = page.name_length;
    std::memcpy(cells, page.cells, sizeof page.cells);
  }
  return told;
}

// For each of the 936 cells at `cells`, 1 in `marks` where a picture shows
// the cell as a mark, 0 where it shows the byte itself: the workbench draws
// its screens as vantleshow draws its pictures.
[[gnu::used]] void vantlepack_js_marks(const unsigned char* cells, unsigned char* marks) {
  for (int i = 0; i < VANTLEPACK_CELLS; ++i) marks[i] = vantlepack::printable(cells[i]) ? 0 : 1;
}

}  // extern "C"
