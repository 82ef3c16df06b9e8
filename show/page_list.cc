#include "show/page_list.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "encoding/escape.h"
#include "encoding/stream_io.h"
#include "show/report.h"

namespace vantlepack {

namespace {

// The lines are held as entries, each a head and its bytes: a file's label,
// held once for the lines after it, or a line without its label, as
// ":N:  " and the quoted name, then the fields after the name and the line
// end.
struct entry_head {
  std::uint32_t front;  // a label's bytes, or those of ":N:  " and the quoted name
  std::uint16_t name;   // the quoted name's bytes, at the end of the front
  std::uint16_t back;   // the bytes after the name; 0 marks a label
};

// The lines are held in one fixed store; a run with more lines than it holds
// moves them, a store at a time, to a temporary file, which is read back at
// the run's end. Memory stays the same whatever the run's size, and the
// lines are still padded to the widest name of the whole run.
inline constexpr std::size_t store_bytes = std::size_t{32} * 1024;

struct held_lines {
  std::size_t size;
  std::size_t label_at;  // of the label of the last line held, if any
  std::size_t label_size;
  bool labelled;
  int widest;                 // quoted name
  std::FILE* spill;           // the lines moved out of the store, or null
  std::size_t spilled_bytes;  // of whole entries written to it
  bool written_now;           // nothing can take more lines: each is written as it comes
};

held_lines list;
char store[store_bytes];
char reread[store_bytes];  // the spill file's lines, read back a block at a time
char kept[store_bytes];    // the label of the lines read back, as the block is read over
bool list_whole = true;    // no line of the run was lost

int field_width() { return list.widest < least_name_field ? least_name_field : list.widest; }

void pad(std::FILE* out, int n) {
  for (; n > 0; --n) std::fputc(' ', out);
}

// Moves the store's lines to the spill file. False when there is no file for
// them or it cannot take them all; what it took of them is not read back.
bool spill_store() {
  if (list.size == 0) return true;
  if (list.spill == nullptr) list.spill = std::tmpfile();
  if (list.spill == nullptr || write_fully(fileno(list.spill), store, list.size) != 0) return false;
  list.spilled_bytes += list.size;
  list.size = 0;
  // The label to compare with is gone with the store: the next line holds
  // its own again.
  list.labelled = false;
  return true;
}

// Holds an entry in the store, moving the store to the spill file first when
// the entry does not fit. False when neither can take it.
bool hold(const entry_head& h, const char* front, const char* back) {
  const std::size_t n = sizeof h + h.front + h.back;
  if (n > store_bytes) return false;  // a label of a file name longer than 8 KiB
  if (store_bytes - list.size < n && !spill_store()) return false;
  char* at = store + list.size;
  std::memcpy(at, &h, sizeof h);
  std::memcpy(at + sizeof h, front, h.front);
  std::memcpy(at + sizeof h + h.front, back, h.back);
  list.size += n;
  return true;
}

// The label that the lines being written stand under.
struct label_text {
  const char* bytes = "";
  std::size_t size = 0;
};

// Writes the lines of the entries in bytes[0, size): each under its label,
// its front padded to `width`, then its back. Returns the bytes of the whole
// entries written. With `keep`, a label among them is copied to `kept`,
// since the block it lies in is read over.
std::size_t write_entries(std::FILE* out, const char* bytes, std::size_t size, int width,
                          label_text& label, bool keep) {
  std::size_t at = 0;
  while (size - at >= sizeof(entry_head)) {
    entry_head h;
    std::memcpy(&h, bytes + at, sizeof h);
    const std::size_t n = sizeof h + h.front + h.back;
    if (size - at < n) break;
    const char* text = bytes + at + sizeof h;
    at += n;
    if (h.back == 0) {
      // No entry is larger than the store.
      if (keep) text = static_cast<const char*>(std::memcpy(kept, text, h.front));
      label = {text, h.front};
      continue;
    }
    std::fwrite(label.bytes, 1, label.size, out);
    std::fwrite(text, 1, h.front, out);
    pad(out, width - h.name);
    std::fwrite(text + h.front, 1, h.back, out);
  }
  return at;
}

// Writes the spill file's lines, in order, and closes it; the label in force
// at its end, which the store's first lines may stand under, is left in
// `label`. False when the file cannot be read back whole.
bool write_spilled(std::FILE* out, int width, label_text& label) {
  const int fd = fileno(list.spill);
  std::size_t left = list.spilled_bytes;
  std::size_t have = 0;
  bool whole = ::lseek(fd, 0, SEEK_SET) == 0;
  while (whole && left > 0) {
    const long k = read_some(fd, reread + have, std::min(left, store_bytes - have));
    if (k <= 0) {
      whole = false;
      break;
    }
    have += static_cast<std::size_t>(k);
    left -= static_cast<std::size_t>(k);
    const std::size_t used = write_entries(out, reread, have, width, label, true);
    std::memmove(reread, reread + used, have - used);
    have -= used;
  }
  std::fclose(list.spill);
  list.spill = nullptr;
  return whole && have == 0;
}

void clear_list() {
  if (list.spill != nullptr) std::fclose(list.spill);
  list = {};
}

}  // namespace

void start_page_list() {
  clear_list();
  list_whole = true;
}

void print_page_line(std::FILE* out, const shown_page& p) {
  const std::size_t label_size = std::strlen(p.label);
  char front[32 + max_name_bytes * max_escaped_bytes_per_byte];
  int n = std::snprintf(front, sizeof front, ":%ld:  \"", p.number);
  const int name_at = n - 1;
  n += static_cast<int>(escape_bytes(front + n, p.page->name,
                                     static_cast<std::size_t>(p.page->name_size), quotes::escaped));
  front[n++] = '"';
  const int name = n - name_at;
  char back[96];
  int m = p.offset >= 0
              ? std::snprintf(back, sizeof back, "  offset %9ld  %3d bytes", p.offset, p.size)
              : std::snprintf(back, sizeof back, "  line %9ld", p.line);
  if (p.warnings != 0) {
    m += std::snprintf(back + m, sizeof back - static_cast<std::size_t>(m), "  %ld warning%s",
                       p.warnings, p.warnings == 1 ? "" : "s");
  }
  back[m++] = '\n';
  if (name > list.widest) list.widest = name;
  const entry_head label{static_cast<std::uint32_t>(label_size), 0, 0};
  const entry_head line{static_cast<std::uint32_t>(n), static_cast<std::uint16_t>(name),
                        static_cast<std::uint16_t>(m)};
  if (!list.written_now) {
    const bool new_label = !list.labelled || list.label_size != label_size ||
                           std::memcmp(store + list.label_at, p.label, label_size) != 0;
    bool held = true;
    if (new_label) {
      held = hold(label, p.label, "");
      list.labelled = held;
      list.label_at = list.size - label_size;
      list.label_size = label_size;
    }
    if (held && hold(line, front, back)) return;
  }
  // Neither the store nor a temporary file takes the line: it and every line
  // after it are written now, as wide as the names so far, after those held.
  const int widest = list.widest;
  end_page_list(out);
  list.widest = widest;
  list.written_now = true;
  std::fwrite(p.label, 1, label_size, out);
  std::fwrite(front, 1, static_cast<std::size_t>(n), out);
  pad(out, field_width() - name);
  std::fwrite(back, 1, static_cast<std::size_t>(m), out);
}

bool end_page_list(std::FILE* out) {
  const int width = field_width();
  label_text label;
  if (list.spill != nullptr && !write_spilled(out, width, label)) {
    std::fprintf(stderr, "%s: cannot read back the list's lines from a temporary file\n", program);
    list_whole = false;
  }
  write_entries(out, store, list.size, width, label, false);
  clear_list();
  return list_whole;
}

}  // namespace vantlepack
