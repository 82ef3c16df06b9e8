/* The tests of vantlepack.h, in C against the header and the shared library
 * alone, as a program that uses them is written: round trips of random
 * pages, the pages a reader misreads, every prefix of a record, damaged
 * records, source texts, and conversions compared with the program's own,
 * one at a time and in eight threads at once. Prints each failed check and
 * a closing count; exits 1 on any failure. */
#define _POSIX_C_SOURCE 200809L

#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vantlepack.h>

static int passed;
static int failed;

static int check_at(int ok, const char* what, int line) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    fprintf(stderr, "vantlepack_test.c:%d: failed: %s\n", line, what);
  }
  return ok;
}
#define CHECK(condition) check_at((condition) != 0, #condition, __LINE__)

/* A page of blanks named by the NUL-terminated `name`. */
static void blank_page(vantlepack_page* page, const char* name) {
  memset(page, 0, sizeof *page);
  page->name_length = strlen(name);
  memcpy(page->name, name, page->name_length);
  memset(page->cells, ' ', sizeof page->cells);
}

static int same_page(const vantlepack_page* a, const vantlepack_page* b) {
  return a->name_length == b->name_length && memcmp(a->name, b->name, a->name_length) == 0 &&
         memcmp(a->cells, b->cells, sizeof a->cells) == 0;
}

/* A small generator of its own, so that every run tests the same pages. */
static unsigned long long random_state = 20261222;
static unsigned pick(unsigned n) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (unsigned)(random_state >> 33) % n;
}

/* The n bytes of `text` (n > 0) converted from a memory stream: returns the
 * count, and the records in `records` (at most `capacity` bytes, their
 * number in *size). */
static long convert_text(const char* text, size_t n, unsigned char* records, size_t capacity,
                         size_t* size) {
  char* source_bytes = malloc(n + 1);
  char* written = NULL;
  size_t written_size = 0;
  FILE* source;
  FILE* out;
  long count;
  memcpy(source_bytes, text, n);
  source = fmemopen(source_bytes, n, "r");
  out = open_memstream(&written, &written_size);
  count = vantlepack_convert(source, out, NULL);
  fclose(source);
  fclose(out);
  *size = written_size < capacity ? written_size : capacity;
  memcpy(records, written, *size);
  free(written);
  free(source_bytes);
  return count;
}

static void test_versions(void) {
  char expected[32];
  snprintf(expected, sizeof expected, "%d.%d.%d", VANTLEPACK_VERSION_MAJOR,
           VANTLEPACK_VERSION_MINOR, VANTLEPACK_VERSION_PATCH);
  CHECK(strcmp(vantlepack_version_string(), expected) == 0);
  CHECK(vantlepack_version_number() == VANTLEPACK_VERSION_NUMBER);
  CHECK(VANTLEPACK_VERSION_NUMBER == VANTLEPACK_VERSION_MAJOR * 10000 +
                                         VANTLEPACK_VERSION_MINOR * 100 + VANTLEPACK_VERSION_PATCH);
}

static void test_error_texts(void) {
  static const int others[] = {0, 1, 980, INT_MAX, -15, -1000, INT_MIN};
  const char* texts[15];
  int code;
  size_t i;
  for (code = -1; code >= -14; --code) {
    const char* text = vantlepack_error_text(code);
    int j;
    texts[-code] = text;
    CHECK(text != NULL && strlen(text) > 0 && strcmp(text, "unknown error") != 0);
    for (j = 1; j < -code; ++j) CHECK(strcmp(texts[j], text) != 0);
  }
  for (i = 0; i < sizeof others / sizeof others[0]; ++i) {
    const char* text = vantlepack_error_text(others[i]);
    CHECK(text != NULL && strcmp(text, others[i] >= 0 ? "no error" : "unknown error") == 0);
  }
}

static void test_arguments(void) {
  vantlepack_page page;
  unsigned char record[VANTLEPACK_RECORD_MAX];
  char text[VANTLEPACK_SOURCE_MAX];
  blank_page(&page, "P1");
  CHECK(vantlepack_encode_page(NULL, record, sizeof record) == VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_encode_page(&page, NULL, 0) == VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_decode_record(NULL, 0, &page) == VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_decode_record(record, sizeof record, NULL) == VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_write_source(NULL, text, sizeof text) == VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_write_source(&page, NULL, 0) == VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_convert(NULL, stdout, NULL) == VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_convert(stdin, NULL, NULL) == VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_convert_buffer(NULL, 0, record, sizeof record, NULL, NULL, NULL) ==
        VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_convert_buffer(record, 0, NULL, 1, NULL, NULL, NULL) ==
        VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_check(NULL, 0, NULL, NULL) == VANTLEPACK_ERROR_ARGUMENT);
  {
    vantlepack_record r;
    r.size = sizeof r;
    CHECK(vantlepack_next_record(NULL, 0, 0, &r, NULL) == VANTLEPACK_ERROR_ARGUMENT);
    CHECK(vantlepack_next_record(record, 0, 0, NULL, NULL) == VANTLEPACK_ERROR_ARGUMENT);
    CHECK(vantlepack_next_record(record, 4, 5, &r, NULL) == VANTLEPACK_ERROR_ARGUMENT);
    CHECK(vantlepack_next_record(record, 4, 4, &r, NULL) == 0);
    r.size = sizeof r - 1;
    CHECK(vantlepack_next_record(record, 4, 0, &r, NULL) == VANTLEPACK_ERROR_ARGUMENT);
  }
  page.name_length = VANTLEPACK_NAME_MAX + 1;
  CHECK(vantlepack_encode_page(&page, record, sizeof record) == VANTLEPACK_ERROR_ARGUMENT);
  CHECK(vantlepack_write_source(&page, text, sizeof text) == VANTLEPACK_ERROR_ARGUMENT);
  /* Nothing to write: no record, whatever the room. */
  blank_page(&page, "");
  memset(record, 0xAA, sizeof record);
  CHECK(vantlepack_encode_page(&page, record, 0) == 0 && record[0] == 0xAA);
  CHECK(vantlepack_write_source(&page, text, 0) == 0);
}

/* Random pages of every kind of byte: names of any length, runs of blanks
 * short and long, and now and then a byte that ends a row's text, a
 * backtick, or one with bit 7 set. Each page that reads back is decoded to
 * itself, and its source text, where it has one, converts into its record. */
static void test_random_round_trips(void) {
  static const unsigned char rare[] = {'\r', '\n', 0, '`', 0x80, 0x81, 0xC3, 0xFE, 0xFF};
  int round;
  int readable = 0;
  int unreadable = 0;
  int sources = 0;
  for (round = 0; round < 20000; ++round) {
    vantlepack_page page;
    vantlepack_page back;
    unsigned char record[VANTLEPACK_RECORD_MAX];
    unsigned char converted[VANTLEPACK_RECORD_MAX + 1];
    char text[VANTLEPACK_SOURCE_MAX];
    const int plain = round % 2 == 0; /* no byte with bit 7 set, and a name */
    const int rare_bytes = round % 8 < 3;
    const unsigned density = 1 + pick(round % 7 == 0 ? 400 : 8);
    size_t i;
    long length;
    long text_length;
    size_t converted_size;
    blank_page(&page, "");
    page.name_length = plain ? 1 + pick(VANTLEPACK_NAME_MAX) : pick(VANTLEPACK_NAME_MAX + 1);
    for (i = 0; i < page.name_length; ++i) page.name[i] = (unsigned char)('!' + pick(94));
    for (i = 0; i < VANTLEPACK_CELLS; ++i) {
      if (pick(density) != 0) continue;
      page.cells[i] = (unsigned char)('!' + pick(94));
      if (rare_bytes && pick(30) == 0) page.cells[i] = rare[pick(plain ? 4 : sizeof rare)];
    }
    if (!plain && pick(10) == 0 && page.name_length > 0) page.name[pick(page.name_length)] = 0xC1;
    length = vantlepack_encode_page(&page, record, sizeof record);
    if (length == VANTLEPACK_ERROR_UNREADABLE) {
      CHECK(!plain);
      ++unreadable;
      continue;
    }
    if (!CHECK(length >= 4 && length <= VANTLEPACK_RECORD_MAX)) continue;
    ++readable;
    /* Room for the record less one byte is refused, untouched. */
    memset(converted, 0xAA, sizeof converted);
    CHECK(vantlepack_encode_page(&page, converted, (size_t)length - 1) == VANTLEPACK_ERROR_SPACE);
    CHECK(converted[0] == 0xAA);
    CHECK(vantlepack_decode_record(record, (size_t)length, &back) == length);
    CHECK(same_page(&back, &page));

    text_length = vantlepack_write_source(&page, text, sizeof text);
    if (text_length == VANTLEPACK_ERROR_NO_SOURCE) continue;
    if (!CHECK(text_length > 0)) continue;
    ++sources;
    CHECK(convert_text(text, (size_t)text_length, converted, sizeof converted, &converted_size) ==
          1);
    CHECK(converted_size == (size_t)length && memcmp(converted, record, converted_size) == 0);
  }
  /* Every path is taken often. */
  CHECK(readable > 10000 && unreadable > 1000 && sources > 5000 && readable - sources > 1000);
}

struct misread_case {
  const char* what;
  const char* name;
  int literals;        /* cells 0 to literals - 1 hold 'a' */
  int cell;            /* and this cell ... */
  unsigned char value; /* ... holds this byte, if it is not 0 */
  long expected;       /* the record's length, or VANTLEPACK_ERROR_UNREADABLE */
};

static void test_misread_pages(void) {
  static const struct misread_case cases[] = {
      {"bit 7 in the name's last byte", "A\xC1", 0, 0, 0, VANTLEPACK_ERROR_UNREADABLE},
      {"bit 7 in an earlier name byte",
       "\xC1"
       "A",
       0, 0, 0, VANTLEPACK_ERROR_UNREADABLE},
      {"a name of 0x80", "\x80", 0, 0, 0, VANTLEPACK_ERROR_UNREADABLE},
      {"a run byte in a cell", "N", 0, 7, 0x81, VANTLEPACK_ERROR_UNREADABLE},
      {"the longest run byte in a cell", "N", 0, 0, 0xFE, VANTLEPACK_ERROR_UNREADABLE},
      {"an end byte in a cell", "N", 0, 935, 0xFF, VANTLEPACK_ERROR_UNREADABLE},
      {"0x80 in a named page", "N", 0, 0, 0x80, 5},
      {"no name, a blank first", "", 0, 1, 'A', VANTLEPACK_ERROR_UNREADABLE},
      {"no name, 0x80 first", "", 0, 0, 0x80, VANTLEPACK_ERROR_UNREADABLE},
      {"no name, a run at offset 42", "", 40, 41, 'B', VANTLEPACK_ERROR_UNREADABLE},
      {"no name, a run at offset 43", "", 41, 42, 'B', 46},
      {"no name, 0x80 at offset 43", "", 41, 41, 0x80, 45},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const struct misread_case* c = &cases[i];
    vantlepack_page page;
    unsigned char record[VANTLEPACK_RECORD_MAX];
    char text[VANTLEPACK_SOURCE_MAX];
    long got;
    blank_page(&page, c->name);
    memset(page.cells, 'a', (size_t)c->literals);
    if (c->value != 0) page.cells[c->cell] = c->value;
    got = vantlepack_encode_page(&page, record, sizeof record);
    if (!CHECK(got == c->expected)) fprintf(stderr, "  %s: %ld\n", c->what, got);
    if (c->expected < 0) {
      CHECK(vantlepack_write_source(&page, text, sizeof text) == VANTLEPACK_ERROR_NO_SOURCE);
    }
  }
}

/* Every prefix of a record is too short, from a copy of just that size, so
 * that a read past it is caught (under a sanitizer, or by chance). */
static void test_prefixes(void) {
  vantlepack_page pages[3];
  int k;
  blank_page(&pages[0], "P1");
  blank_page(&pages[1], "A");
  pages[1].cells[2] = 'H';
  pages[1].cells[3] = 'I';
  pages[1].cells[39] = 'X';
  blank_page(&pages[2], "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN");
  memset(pages[2].cells, '#', sizeof pages[2].cells);
  for (k = 0; k < 3; ++k) {
    unsigned char record[VANTLEPACK_RECORD_MAX];
    const long length = vantlepack_encode_page(&pages[k], record, sizeof record);
    size_t n;
    int all_truncated = 1;
    CHECK(length > 0);
    for (n = 0; n < (size_t)length; ++n) {
      unsigned char* copy = malloc(n > 0 ? n : 1);
      vantlepack_page page;
      memcpy(copy, record, n);
      page.name_length = 99;
      if (vantlepack_decode_record(copy, n, &page) != VANTLEPACK_ERROR_TRUNCATED ||
          page.name_length != 99) {
        all_truncated = 0;
      }
      free(copy);
    }
    CHECK(all_truncated);
  }
  CHECK(vantlepack_encode_page(&pages[2], (unsigned char[VANTLEPACK_RECORD_MAX]){0},
                               VANTLEPACK_RECORD_MAX) == VANTLEPACK_RECORD_MAX);
}

struct damaged_case {
  const char* what;
  size_t size;
  unsigned char bytes[16];
  long expected;
};

static void test_damaged_records(void) {
  static const struct damaged_case cases[] = {
      {"length 0", 2, {0x00, 0x00}, VANTLEPACK_ERROR_DAMAGED},
      {"length 3", 4, {0x03, 0x00, 0xC1, 0xFF}, VANTLEPACK_ERROR_DAMAGED},
      {"length 981, two bytes at hand", 2, {0xD5, 0x03}, VANTLEPACK_ERROR_DAMAGED},
      {"length 65535", 4, {0xFF, 0xFF, 0xC1, 0xFF}, VANTLEPACK_ERROR_DAMAGED},
      {"no end byte", 5, {0x05, 0x00, 0xC1, 0x42, 0x43}, VANTLEPACK_ERROR_DAMAGED},
      {"an end byte in the body",
       6,
       {0x06, 0x00, 0xC1, 0xFF, 0x42, 0xFF},
       VANTLEPACK_ERROR_DAMAGED},
      {"runs past the last cell",
       13,
       {0x0D, 0x00, 0xC1, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0x41, 0xFF},
       VANTLEPACK_ERROR_DAMAGED},
      {"a literal past the last cell",
       14,
       {0x0E, 0x00, 0xC1, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xB5, 0x41, 0x42, 0xFF},
       VANTLEPACK_ERROR_DAMAGED},
      {"a literal in the last cell",
       13,
       {0x0D, 0x00, 0xC1, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xB5, 0x41, 0xFF},
       13},
      {"a record, and the next one's first bytes",
       9,
       {0x05, 0x00, 0xC1, 0x41, 0xFF, 0x05, 0x00, 0xC1, 0x41},
       5},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const struct damaged_case* c = &cases[i];
    unsigned char* copy = malloc(c->size);
    vantlepack_page page;
    long got;
    memcpy(copy, c->bytes, c->size);
    page.name_length = 99;
    got = vantlepack_decode_record(copy, c->size, &page);
    if (!CHECK(got == c->expected)) fprintf(stderr, "  %s: %ld\n", c->what, got);
    CHECK(c->expected < 0 ? page.name_length == 99 : page.name_length == 1);
    free(copy);
  }
}

/* A record that lies inside the page it is decoded into still gives its own
 * length, read before the page is written. */
static void test_record_inside_its_page(void) {
  vantlepack_page page;
  unsigned char record[VANTLEPACK_RECORD_MAX];
  long length;
  blank_page(&page, "NEWS");
  memcpy(page.cells + 2 * VANTLEPACK_COLUMNS, "HELLO", 5);
  length = vantlepack_encode_page(&page, record, sizeof record);
  if (!CHECK(length > 0)) return;
  memcpy(page.cells, record, (size_t)length);
  CHECK(vantlepack_decode_record(page.cells, (size_t)length, &page) == length);
}

/* An error indicator that the caller left set on a stream is none of the
 * conversion's: every page is converted and counted, and the indicator stays
 * set. Reading a stream opened for writing alone, or writing one opened for
 * reading alone, sets it. */
static void test_conversion_beside_set_indicators(void) {
  static char text[] = "P1 title\n  HELLO\n`\nP2\n  WORLD\n";
  static const char* const marked_names[] = {"source", "records", "messages"};
  unsigned char expected[64];
  size_t expected_size;
  int which;
  CHECK(convert_text(text, sizeof text - 1, expected, sizeof expected, &expected_size) == 2);
  for (which = 0; which < 3; ++which) {
    char path[] = "/tmp/vantlepack_test_records.XXXXXX";
    const int fd = mkstemp(path);
    FILE* source = fmemopen(text, sizeof text - 1, "r");
    FILE* records = fd >= 0 ? fdopen(fd, "w") : NULL;
    FILE* messages = fopen("/dev/null", "w");
    FILE* marked = which == 0 ? source : which == 1 ? records : messages;
    unsigned char got[64];
    size_t got_size = 0;
    long count;
    FILE* written;
    if (!CHECK(source != NULL && records != NULL && messages != NULL)) return;
    if (which == 0) {
      fputc('x', marked);
    } else {
      fgetc(marked);
    }
    if (!CHECK(ferror(marked))) return;
    count = vantlepack_convert(source, records, messages);
    if (!CHECK(count == 2)) fprintf(stderr, "  with the indicator of %s set\n", marked_names[which]);
    CHECK(ferror(marked));
    fclose(source);
    fclose(records);
    fclose(messages);
    written = fopen(path, "rb");
    if (CHECK(written != NULL)) {
      got_size = fread(got, 1, sizeof got, written);
      fclose(written);
    }
    CHECK(got_size == expected_size && memcmp(got, expected, got_size) == 0);
    remove(path);
  }
}

static void test_source_texts(void) {
  vantlepack_page page;
  unsigned char record[VANTLEPACK_RECORD_MAX];
  unsigned char converted[VANTLEPACK_RECORD_MAX];
  char text[VANTLEPACK_SOURCE_MAX];
  size_t converted_size;
  long length;
  long text_length;
  /* The longest text: a 40-byte name and its line feed, 24 full rows. */
  blank_page(&page, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN");
  memset(page.cells, '#', sizeof page.cells);
  length = vantlepack_encode_page(&page, record, sizeof record);
  CHECK(vantlepack_write_source(&page, text, VANTLEPACK_SOURCE_MAX - 1) == VANTLEPACK_ERROR_SPACE);
  CHECK(vantlepack_write_source(&page, text, VANTLEPACK_SOURCE_MAX) == VANTLEPACK_SOURCE_MAX);
  CHECK(convert_text(text, VANTLEPACK_SOURCE_MAX, converted, sizeof converted, &converted_size) ==
        1);
  CHECK(converted_size == (size_t)length && memcmp(converted, record, converted_size) == 0);

  /* A worked page, and the two that no text gives. */
  blank_page(&page, "A");
  page.cells[2] = 'H';
  page.cells[3] = 'I';
  page.cells[39] = 'X';
  text_length = vantlepack_write_source(&page, text, sizeof text);
  CHECK(text_length == 11 && memcmp(text, "A\n  HI\nX\n`\n", 11) == 0);
  blank_page(&page, "A B");
  CHECK(vantlepack_write_source(&page, text, sizeof text) == VANTLEPACK_ERROR_NO_SOURCE);
  blank_page(&page, "A");
  page.cells[40] = '\n';
  CHECK(vantlepack_write_source(&page, text, sizeof text) == VANTLEPACK_ERROR_NO_SOURCE);
}

/* The whole of a file, malloc'd, its size in *size; NULL if unreadable. */
static unsigned char* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  unsigned char* bytes = NULL;
  long n;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    bytes = malloc((size_t)n + 1);
    *size = fread(bytes, 1, (size_t)n, f);
  }
  fclose(f);
  return bytes;
}

/* What vantleshow tells of the damaged records of the n bytes at `data`,
 * as the walker tells it, one line each, in `out` (NUL-terminated); and
 * the walk's records in *count. Each sound page is the one that
 * vantlepack_decode_record gives. */
static size_t walk_lines(const unsigned char* data, size_t n, const char* label, char* out,
                         size_t capacity, long* count) {
  vantlepack_record r;
  vantlepack_page page;
  vantlepack_page decoded;
  size_t at;
  size_t used = 0;
  out[0] = '\0';
  *count = 0;
  r.size = sizeof r;
  for (at = 0; vantlepack_next_record(data, n, at, &r, &page) > 0; at = (size_t)r.next) {
    ++*count;
    CHECK(r.offset == at && r.next > at && r.next <= n);
    if (r.fault == 0) {
      CHECK(r.fault_text[0] == '\0' && r.next == at + r.length);
      CHECK(vantlepack_decode_record(data + at, n - at, &decoded) == (long)r.length &&
            same_page(&page, &decoded));
      continue;
    }
    CHECK(vantlepack_decode_record(data + at, n - at, &decoded) < 0);
    used += (size_t)snprintf(out + used, capacity - used, "%s: offset %lu: %s\n", label,
                             (unsigned long)r.offset, r.fault_text);
  }
  return used;
}

/* The walk tells what vantleshow tells, of the file at `path`: 1 if so. */
static int walks_as_vantleshow(const unsigned char* data, size_t n, const char* path) {
  static char told[1 << 16];
  static char walked[1 << 16];
  char command[2048];
  char out_path[1100];
  unsigned char* shown;
  size_t shown_size = 0;
  size_t walked_size;
  long count;
  FILE* f = fopen(path, "wb");
  int same;
  if (f == NULL) return 0;
  fwrite(data, 1, n, f);
  fclose(f);
  snprintf(out_path, sizeof out_path, "%s.err", path);
  snprintf(command, sizeof command, "%s '%s' --check -r '%s' 2>'%s' >/dev/null", VANTLEPACK_EMULATOR,
           VANTLEPACK_SHOW, path, out_path);
  (void)system(command);
  shown = read_file(out_path, &shown_size);
  if (shown == NULL) return 0;
  walked_size = walk_lines(data, n, path, walked, sizeof walked, &count);
  memcpy(told, shown, shown_size < sizeof told ? shown_size : sizeof told - 1);
  told[shown_size < sizeof told ? shown_size : sizeof told - 1] = '\0';
  same = walked_size == shown_size && strcmp(told, walked) == 0;
  if (!same) fprintf(stderr, "  vantleshow:\n%s  the walk:\n%s", told, walked);
  free(shown);
  remove(out_path);
  remove(path);
  return same;
}

/* Each kind of damage, alone and one after another: the walk steps past a
 * record whose frame is sound, stops at one that is not, and tells each as
 * vantleshow does. */
static void test_walks(const char* dir) {
  static const struct {
    const char* what;
    size_t size;
    unsigned char bytes[40];
    int fault; /* of the last record walked */
    long count;
  } cases[] = {
      {"sound", 5, {0x05, 0x00, 0xC1, 0x41, 0xFF}, 0, 1},
      {"one byte", 6, {0x05, 0x00, 0xC1, 0x41, 0xFF, 0x05}, VANTLEPACK_ERROR_TRUNCATED, 2},
      {"cut short", 8, {0x05, 0x00, 0xC1, 0x41, 0xFF, 0x05, 0x00, 0xC1},
       VANTLEPACK_ERROR_TRUNCATED, 2},
      {"length 3", 9, {0x05, 0x00, 0xC1, 0x41, 0xFF, 0x03, 0x00, 0xC1, 0xFF},
       VANTLEPACK_ERROR_LENGTH_BELOW, 2},
      {"length 981", 9, {0x05, 0x00, 0xC1, 0x41, 0xFF, 0xD5, 0x03, 0xC1, 0xFF},
       VANTLEPACK_ERROR_LENGTH_ABOVE, 2},
      {"no end byte", 10, {0x05, 0x00, 0xC1, 0x41, 0xFF, 0x05, 0x00, 0xC1, 0x41, 0x41},
       VANTLEPACK_ERROR_NO_END_BYTE, 2},
      {"an end byte in the body, then sound",
       11,
       {0x06, 0x00, 0xC1, 0xFF, 0x42, 0xFF, 0x05, 0x00, 0xC1, 0x41, 0xFF},
       0,
       2},
      {"too many cells, then cut short",
       15,
       {0x0D, 0x00, 0xC1, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0x41, 0xFF, 0x09, 0x00},
       VANTLEPACK_ERROR_TRUNCATED,
       2},
      {"an end byte in the body, alone", 6, {0x06, 0x00, 0xC1, 0xFF, 0x42, 0xFF},
       VANTLEPACK_ERROR_END_IN_BODY, 1},
  };
  size_t i;
  char path[1100];
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    vantlepack_record r;
    size_t at;
    long count = 0;
    r.size = sizeof r;
    r.fault = 1;
    for (at = 0; vantlepack_next_record(cases[i].bytes, cases[i].size, at, &r, NULL) > 0;
         at = (size_t)r.next) {
      ++count;
    }
    if (!CHECK(count == cases[i].count && r.fault == cases[i].fault && at == cases[i].size)) {
      fprintf(stderr, "  %s: %ld records, fault %d\n", cases[i].what, count, (int)r.fault);
    }
    snprintf(path, sizeof path, "%s/walk%d.bin", dir, (int)i);
    if (!CHECK(walks_as_vantleshow(cases[i].bytes, cases[i].size, path))) {
      fprintf(stderr, "  %s\n", cases[i].what);
    }
  }
}

/* A generated source, and what the program made of it. */
struct conversion {
  unsigned char* source;
  size_t source_size;
  unsigned char* records;
  size_t records_size;
  unsigned char* messages; /* the program's standard output past its first line */
  size_t messages_size;
  long pages;
};

enum { sources = 3 };
static struct conversion conversions[sources];

static int run(const char* command) {
  if (system(command) == 0) return 1;
  fprintf(stderr, "vantlepack_test.c: '%s' failed\n", command);
  return 0;
}

/* Makes the generated sources in `dir` and runs the program over them. */
static int convert_with_program(const char* dir) {
  int k;
  for (k = 0; k < sources; ++k) {
    struct conversion* c = &conversions[k];
    char command[4096];
    char path[1024];
    size_t at;
    unsigned char* out;
    size_t out_size = 0;
    snprintf(command, sizeof command, "%s '%s' %d 1 '%s/g%d.txt'", VANTLEPACK_EMULATOR,
             VANTLEPACK_MAKE_PAGE_SOURCE, k + 1, dir, k);
    if (!run(command)) return 0;
    snprintf(command, sizeof command, "cd '%s' && %s '%s' g%d.txt >g%d.out", dir,
             VANTLEPACK_EMULATOR, VANTLEPACK_PROGRAM, k, k);
    if (!run(command)) return 0;
    snprintf(path, sizeof path, "%s/g%d.txt", dir, k);
    c->source = read_file(path, &c->source_size);
    snprintf(path, sizeof path, "%s/g%d.bin", dir, k);
    c->records = read_file(path, &c->records_size);
    snprintf(path, sizeof path, "%s/g%d.out", dir, k);
    out = read_file(path, &out_size);
    if (c->source == NULL || c->records == NULL || out == NULL) return 0;
    for (at = 0; at < out_size && out[at] != '\n'; ++at) continue;
    c->messages_size = out_size - at - 1;
    c->messages = malloc(c->messages_size + 1);
    memcpy(c->messages, out + at + 1, c->messages_size);
    free(out);
    for (at = 0, c->pages = 0; at + 1 < c->records_size; ++c->pages) {
      at += (size_t)(c->records[at] | c->records[at + 1] << 8);
    }
  }
  return 1;
}

/* Converts conversion k from memory; 1 when the records, the messages and
 * the count are the program's. */
static int converts_as_the_program(int k, int with_messages) {
  const struct conversion* c = &conversions[k];
  char* records = NULL;
  char* messages = NULL;
  size_t records_size = 0;
  size_t messages_size = 0;
  FILE* source = fmemopen(c->source, c->source_size, "r");
  FILE* records_out = open_memstream(&records, &records_size);
  FILE* messages_out = with_messages ? open_memstream(&messages, &messages_size) : NULL;
  const long count = vantlepack_convert(source, records_out, messages_out);
  int same;
  fclose(source);
  fclose(records_out);
  if (messages_out != NULL) fclose(messages_out);
  same = count == c->pages && records_size == c->records_size &&
         memcmp(records, c->records, records_size) == 0 &&
         (!with_messages ||
          (messages_size == c->messages_size && memcmp(messages, c->messages, messages_size) == 0));
  free(records);
  free(messages);
  return same;
}

/* Findings written as vantleshow --check --format=json writes them, for a
 * file `label`, one line each, into a growing buffer. */
struct json_lines {
  const char* label;
  char* text;
  size_t size;
  size_t capacity;
  long count;
};

static void put_text(struct json_lines* j, const char* text, size_t n) {
  if (j->size + n + 1 > j->capacity) {
    j->capacity = 2 * (j->size + n + 1);
    j->text = realloc(j->text, j->capacity);
  }
  memcpy(j->text + j->size, text, n);
  j->size += n;
  j->text[j->size] = '\0';
}

static void put_json_string(struct json_lines* j, const char* s) {
  char escaped[8];
  put_text(j, "\"", 1);
  for (; *s != '\0'; ++s) {
    const unsigned char b = (unsigned char)*s;
    if (b == '"' || b == '\\') {
      escaped[0] = '\\';
      escaped[1] = (char)b;
      put_text(j, escaped, 2);
    } else if (b < 0x20 || b == 0x7F) {
      snprintf(escaped, sizeof escaped, "\\u%04X", b);
      put_text(j, escaped, 6);
    } else {
      put_text(j, s, 1);
    }
  }
  put_text(j, "\"", 1);
}

static void put_json_finding(const vantlepack_finding* f, void* user) {
  struct json_lines* j = user;
  char numbers[160];
  CHECK(f->size >= sizeof *f);
  put_text(j, "{\"file\":", 8);
  put_json_string(j, j->label);
  put_text(j, numbers,
           (size_t)snprintf(numbers, sizeof numbers, ",\"line\":%llu,\"column\":%u,\"byte_column\":%u",
                            (unsigned long long)f->line, (unsigned)f->column,
                            (unsigned)f->byte_column));
  /* A finding of no page (after the last one) has page 0 and no name. */
  if (f->page == 0) CHECK(f->page_name[0] == '\0');
  put_text(j, numbers,
           (size_t)snprintf(numbers, sizeof numbers, ",\"page\":%u,\"page_name\":",
                            (unsigned)f->page));
  put_json_string(j, f->page_name);
  put_text(j, ",\"id\":", 6);
  put_json_string(j, f->id);
  put_text(j, ",\"severity\":", 12);
  put_json_string(j, f->severity);
  put_text(j, ",\"message\":", 11);
  put_json_string(j, f->message);
  put_text(j, ",\"fix\":", 7);
  put_json_string(j, f->fix);
  put_text(j, "}\n", 2);
  ++j->count;
}

/* The n bytes of `source` checked by the library and by vantleshow --check
 * --format=json in `dir`: 1 when the findings are the same, and the same
 * again when handed over by a conversion in memory. */
static int checks_as_vantleshow(const unsigned char* source, size_t n, const char* dir) {
  struct json_lines checked = {"c.txt", NULL, 0, 0, 0};
  struct json_lines converted = {"c.txt", NULL, 0, 0, 0};
  char path[1100];
  char command[2400];
  unsigned char* shown;
  size_t shown_size = 0;
  size_t needed = 0;
  long found;
  int same;
  FILE* f;
  snprintf(path, sizeof path, "%s/c.txt", dir);
  f = fopen(path, "wb");
  if (f == NULL) return 0;
  fwrite(source, 1, n, f);
  fclose(f);
  snprintf(command, sizeof command,
           "cd '%s' && %s '%s' --check --format=json -t c.txt >c.json 2>/dev/null", dir,
           VANTLEPACK_EMULATOR, VANTLEPACK_SHOW);
  (void)system(command);
  snprintf(path, sizeof path, "%s/c.json", dir);
  shown = read_file(path, &shown_size);
  if (shown == NULL) return 0;
  put_text(&checked, "", 0);
  put_text(&converted, "", 0);
  found = vantlepack_check(source, n, put_json_finding, &checked);
  CHECK(vantlepack_check(source, n, NULL, NULL) == found);
  CHECK(vantlepack_convert_buffer(source, n, NULL, 0, &needed, put_json_finding, &converted) ==
            (needed == 0 ? 0 : VANTLEPACK_ERROR_SPACE) &&
        converted.count == found);
  same = found == checked.count && checked.size == shown_size &&
         memcmp(checked.text, shown, shown_size) == 0 && converted.size == checked.size &&
         memcmp(converted.text, checked.text, checked.size) == 0;
  if (!same) fprintf(stderr, "  vantleshow:\n%.*s  the library:\n%s", (int)shown_size, shown, checked.text);
  free(shown);
  free(checked.text);
  free(converted.text);
  return same;
}

/* A line of every kind of finding that names a character, and a page that
 * a display reads otherwise; then the generated sources. */
static void test_checks(const char* dir) {
  static const char fixture[] =
      "MENU\n  Caf\303\251 \342\200\234x\342\200\235\t\n`\n\nNEWS\n"
      "N\351W\n  \377 and a row that is longer than the 39 columns of a row\n";
  int k;
  CHECK(vantlepack_check((const unsigned char*)fixture, 0, NULL, NULL) == 0);
  CHECK(vantlepack_check((const unsigned char*)"P\n  ok\n", 7, NULL, NULL) == 0);
  static const char after_the_last_page[] = "`\357\273\277  text \377\000\377\r  text PAGE\351";
  CHECK(checks_as_vantleshow((const unsigned char*)fixture, sizeof fixture - 1, dir));
  CHECK(checks_as_vantleshow((const unsigned char*)after_the_last_page,
                             sizeof after_the_last_page - 1, dir));
  for (k = 0; k < sources; ++k) {
    CHECK(checks_as_vantleshow(conversions[k].source, conversions[k].source_size, dir));
  }
}

/* Converts conversion k in memory, into a buffer of the records' size, one
 * byte short of it, and none; 1 when each is as the contract says. */
static int converts_in_memory_as_the_program(int k) {
  const struct conversion* c = &conversions[k];
  unsigned char* records = malloc(c->records_size + 1);
  size_t needed = 0;
  long count;
  int ok;
  memset(records, 0xAA, c->records_size + 1);
  count = vantlepack_convert_buffer(c->source, c->source_size, records, c->records_size, &needed,
                                    NULL, NULL);
  ok = count == c->pages && needed == c->records_size &&
       memcmp(records, c->records, c->records_size) == 0 && records[c->records_size] == 0xAA;
  memset(records, 0xAA, c->records_size + 1);
  needed = 0;
  count = vantlepack_convert_buffer(c->source, c->source_size, records, c->records_size - 1,
                                    &needed, NULL, NULL);
  ok = ok && count == VANTLEPACK_ERROR_SPACE && needed == c->records_size &&
       records[c->records_size - 1] == 0xAA;
  needed = 0;
  count = vantlepack_convert_buffer(c->source, c->source_size, NULL, 0, &needed, NULL, NULL);
  ok = ok && count == VANTLEPACK_ERROR_SPACE && needed == c->records_size;
  free(records);
  return ok;
}

static void* convert_all(void* arg) {
  int k;
  long mismatches = 0;
  for (k = 0; k < sources; ++k) {
    mismatches += !converts_as_the_program(k, 1);
    mismatches += !converts_in_memory_as_the_program(k);
  }
  (void)arg;
  return (void*)mismatches;
}

/* The generated records, walked whole, and with random bytes changed or
 * cut off, told as vantleshow tells them. */
static void test_walks_of_damaged_files(const char* dir) {
  int k;
  int round;
  char path[1100];
  for (k = 0; k < sources; ++k) {
    const struct conversion* c = &conversions[k];
    unsigned char* copy = malloc(c->records_size);
    char lines[64];
    long count = 0;
    CHECK(walk_lines(c->records, c->records_size, "", lines, sizeof lines, &count) == 0 &&
          count == c->pages);
    for (round = 0; round < 6; ++round) {
      size_t n = c->records_size;
      int changes;
      memcpy(copy, c->records, n);
      for (changes = 1 + (int)pick(3); changes > 0; --changes) {
        copy[2 + pick((unsigned)n - 2)] = (unsigned char)pick(256);
      }
      if (round % 2 == 1) n -= 1 + pick(100);
      snprintf(path, sizeof path, "%s/damaged%d-%d.bin", dir, k, round);
      CHECK(walks_as_vantleshow(copy, n, path));
    }
    free(copy);
  }
}

static void test_conversions(void) {
  char dir[] = "/tmp/vantlepack_test.XXXXXX";
  pthread_t threads[8];
  int k;
  char command[1100];
  if (!CHECK(mkdtemp(dir) != NULL)) return;
  if (CHECK(convert_with_program(dir))) {
    for (k = 0; k < sources; ++k) {
      CHECK(conversions[k].pages > 100);
      CHECK(converts_as_the_program(k, 1));
      CHECK(converts_as_the_program(k, 0));
      CHECK(converts_in_memory_as_the_program(k));
    }
    test_walks(dir);
    test_walks_of_damaged_files(dir);
    test_checks(dir);
    for (k = 0; k < 8; ++k) CHECK(pthread_create(&threads[k], NULL, convert_all, NULL) == 0);
    for (k = 0; k < 8; ++k) {
      void* mismatches = NULL;
      CHECK(pthread_join(threads[k], &mismatches) == 0 && mismatches == NULL);
    }
  }
  for (k = 0; k < sources; ++k) {
    free(conversions[k].source);
    free(conversions[k].records);
    free(conversions[k].messages);
  }
  snprintf(command, sizeof command, "rm -rf '%s'", dir);
  CHECK(system(command) == 0);
}

/* A stream that cannot be read, records that cannot be written, messages
 * that cannot be flushed. */
static void test_conversion_failures(void) {
  char path[] = "/tmp/vantlepack_test_source.XXXXXX";
  static char text[] = "P1 title\n  HELLO\n`\n";
  char small[4];
  FILE* write_only;
  FILE* source;
  FILE* records;
  FILE* full = fopen("/dev/full", "w");
  const int fd = mkstemp(path);
  if (!CHECK(fd >= 0)) return;
  close(fd);
  write_only = fopen(path, "w");
  fputs(text, write_only);
  fflush(write_only);
  rewind(write_only);
  records = tmpfile();
  CHECK(vantlepack_convert(write_only, records, NULL) == VANTLEPACK_ERROR_READ);
  fclose(write_only);
  remove(path);

  source = fmemopen(text, sizeof text - 1, "r");
  CHECK(vantlepack_convert(source, records, full) == VANTLEPACK_ERROR_WRITE);
  fclose(source);
  fclose(records);

  source = fmemopen(text, sizeof text - 1, "r");
  records = fmemopen(small, sizeof small, "w");
  CHECK(vantlepack_convert(source, records, NULL) == VANTLEPACK_ERROR_WRITE);
  fclose(source);
  fclose(records);
  fclose(full);
}

/* A source of no bytes, and one whose records are longer than itself. */
static void test_small_conversions(void) {
  static const unsigned char source[] = "A\nx";
  unsigned char records[8];
  size_t needed = 99;
  CHECK(vantlepack_convert_buffer(source, 0, records, sizeof records, &needed, NULL, NULL) == 0 &&
        needed == 0);
  CHECK(vantlepack_convert_buffer(source, 3, records, sizeof records, &needed, NULL, NULL) == 1 &&
        needed == 5 && memcmp(records, "\x05\x00\xC1x\xFF", 5) == 0);
}

int main(void) {
  test_versions();
  test_error_texts();
  test_arguments();
  test_random_round_trips();
  test_misread_pages();
  test_prefixes();
  test_damaged_records();
  test_record_inside_its_page();
  test_conversion_beside_set_indicators();
  test_source_texts();
  test_conversions();
  test_conversion_failures();
  test_small_conversions();
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
