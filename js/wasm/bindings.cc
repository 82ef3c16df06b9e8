// What the JavaScript module calls: the functions of vantlepack.h with flat
// arguments (pointers into the module's memory and sizes), so that the
// JavaScript side never lays out a struct of the C interface, whose layout
// differs between platforms. Each one only moves bytes between the caller's
// buffers and the library's; every rule is the library's.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// vantlepack_convert of the `size` bytes at `source`: the records in a
// buffer of malloc's, to `*records` and `*records_size`, which the caller
// frees, also on an error.
[[gnu::used]] long vantlepack_js_convert(const unsigned char* source, size_t size,
                                         char** records, size_t* records_size) {
  *records = nullptr;
  *records_size = 0;
  // An empty source is still a stream, which fmemopen gives no size of 0.
  static const unsigned char nothing = 0;
  FILE* in = fmemopen(const_cast<unsigned char*>(size == 0 ? &nothing : source),
                      size == 0 ? 1 : size, "rb");
  if (in == nullptr) return VANTLEPACK_ERROR_MEMORY;
  if (size == 0) std::fgetc(in);
  FILE* out = open_memstream(records, records_size);
  if (out == nullptr) {
    std::fclose(in);
    return VANTLEPACK_ERROR_MEMORY;
  }
  const long count = vantlepack_convert(in, out, nullptr);
  std::fclose(in);
  // The stream's buffer and size are final once it is closed.
  if (std::fclose(out) != 0 && count >= 0) return VANTLEPACK_ERROR_MEMORY;
  return count;
}

}  // extern "C"
