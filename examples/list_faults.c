/* list_faults FILE: lists every page of a page record file, each with its
 * offset, its length and its name, or, for a damaged record, what is wrong
 * with it, in the words of vantleshow; it steps past a damaged record whose
 * frame is sound and stops where nothing after the damage can be trusted,
 * as vantleshow does. Exits with 1 when a record is damaged. It uses
 * nothing but the installed vantlepack.h and its library:
 *
 *   cc list_faults.c $(pkg-config --cflags --libs vantlepack) -o list_faults
 *
 * or, with CMake, find_package(vantlepack) and vantlepack::vantlepack (the
 * CMakeLists.txt beside this file). */
#include <stdio.h>
#include <stdlib.h>

#include <vantlepack.h>

int main(int argc, char** argv) {
  unsigned char* file = NULL;
  size_t size = 0;
  size_t at;
  long number = 0;
  int damaged = 0;
  vantlepack_record record;
  vantlepack_page page;
  FILE* in;
  if (argc != 2) {
    fprintf(stderr, "usage: list_faults FILE\n");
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
  record.size = sizeof record;
  for (at = 0; vantlepack_next_record(file, size, at, &record, &page) > 0; at = (size_t)record.next) {
    ++number;
    if (record.fault != 0) {
      printf("page %ld at offset %lu: %s\n", number, (unsigned long)record.offset,
             record.fault_text);
      damaged = 1;
    } else {
      size_t i;
      printf("page %ld at offset %lu, %lu bytes: \"", number, (unsigned long)record.offset,
             (unsigned long)record.length);
      for (i = 0; i < page.name_length; ++i) {
        putchar(page.name[i] >= 0x20 && page.name[i] < 0x7F ? page.name[i] : '.');
      }
      printf("\"\n");
    }
  }
  free(file);
  return damaged;
}
