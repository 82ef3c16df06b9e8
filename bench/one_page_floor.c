/* The floor that a run of vantlepack on a one-page file is timed against:
 * the least that any converter must do for it, in C, dynamically linked.
 * It opens the source, prints the output name, opens the output with
 * truncation, reads the source to its end, prints the page message, writes
 * the page's record (fixed: that of the file compare.sh makes, which checks
 * that both programs write the same bytes) and exits.
 *
 *   one_page_floor one.txt      (writes one.bin)
 */
#include <stdio.h>
#include <string.h>

static const unsigned char record[] = {
    0x20, 0x00, 0x50, 0xb1, 0x82, 0x48, 0x45, 0x4c, 0x4c, 0x4f, 0xc9, 0x31, 0x30, 0x30, 0x82, 0x4e,
    0x65, 0x77, 0x73, 0x9e, 0x32, 0x30, 0x30, 0x82, 0x57, 0x65, 0x61, 0x74, 0x68, 0x65, 0x72, 0xff};

int main(int argc, char** argv) {
  static char source[4096];
  char output[4096];
  FILE* in;
  FILE* out;
  char* dot;
  size_t n = 0;
  size_t got;

  if (argc != 2 || strlen(argv[1]) + 5 > sizeof output) return 2;
  in = fopen(argv[1], "rb");
  if (in == NULL) return 1;
  strcpy(output, argv[1]);
  dot = strrchr(output, '.');
  strcpy(dot != NULL && strchr(dot, '/') == NULL ? dot : output + strlen(output), ".bin");
  printf("Output filename is %s.\n", output);
  out = fopen(output, "wb");
  if (out == NULL) return 1;
  while ((got = fread(source + n, 1, sizeof source - n, in)) > 0 && n + got < sizeof source)
    n += got;
  printf("Vantle Page: P1.\n");
  fwrite(record, 1, sizeof record, out);
  fclose(out);
  fclose(in);
  return 0;
}
