/* list_pages FILE: lists the pages of a page record file, each with its
 * name and its first row, and stops at the first damage. It uses nothing
 * but the installed vantlepack.h and its library:
 *
 *   cc list_pages.c $(pkg-config --cflags --libs vantlepack) -o list_pages
 *
 * or, with CMake, find_package(vantlepack) and vantlepack::vantlepack (the
 * CMakeLists.txt beside this file). */
#include <stdio.h>
#include <stdlib.h>

#include <vantlepack.h>

/* Prints n bytes, each byte that is not printable ASCII as a dot. */
static void print_text(const unsigned char* bytes, size_t n) {
  size_t i;
  for (i = 0; i < n; ++i) putchar(bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.');
}

int main(int argc, char** argv) {
  unsigned char* file = NULL;
  size_t size = 0;
  size_t at = 0;
  long number = 0;
  vantlepack_page page;
  FILE* in;
  if (argc != 2) {
    fprintf(stderr, "usage: list_pages FILE\n");
    return 2;
  }
  in = fopen(argv[1], "rb");
  if (in == NULL) {
    perror(argv[1]);
    return 2;
  }
  for (;;) { /* the whole file, in steps of 64 KiB */
    unsigned char* more = realloc(file, size + 65536);
    size_t got;
    if (more == NULL) return 2;
    file = more;
    got = fread(file + size, 1, 65536, in);
    size += got;
    if (got < 65536) break;
  }
  fclose(in);
  printf("%s, read with libvantlepack %s\n", argv[1], vantlepack_version_string());
  while (at < size) {
    const long length = vantlepack_decode_record(file + at, size - at, &page);
    ++number;
    if (length < 0) {
      printf("page %ld at offset %lu: %s\n", number, (unsigned long)at,
             vantlepack_error_text((int)length));
      free(file);
      return 1;
    }
    printf("page %ld \"", number);
    print_text(page.name, page.name_length);
    printf("\": ");
    print_text(page.cells, VANTLEPACK_COLUMNS);
    printf("\n");
    at += (size_t)length;
  }
  free(file);
  return 0;
}
