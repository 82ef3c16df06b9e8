/*
 * Builds page source text from a seeded pseudo-random stream. append_page writes a name line, body
 * lines and usually a separator; append_body_line picks a line's shape by a weighted draw and
 * fills most shapes through append_words. Every choice goes through below, which advances the
 * state held in page_generator, so adding, dropping or reordering a draw can change all the text
 * after it.
 */
#include "bench/page_source_generator.h"

#include <cstdio>

namespace vantlepack::bench {

namespace {

std::uint64_t next(page_generator& g) {  // splitmix64
  std::uint64_t z = (g.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int below(page_generator& g, int n) { return static_cast<int>(next(g) % static_cast<unsigned>(n)); }

const char* const words[] = {
    "pump",  "valve", "tank",   "line",  "panel",  "status", "level",  "limit",
    "value", "mode",  "input",  "alarm", "reset",  "start",  "stop",   "ready",
    "north", "south", "east",   "west",  "unit",   "sector", "report", "check",
    "flow",  "speed", "supply", "power", "heater", "motor",  "door",   "queue",
};
constexpr int word_count = sizeof words / sizeof words[0];

void append_words(page_generator& g, std::string& out, int count, bool upper) {
  for (int i = 0; i < count; ++i) {
    if (i > 0) out.push_back(' ');
    std::string w = words[below(g, word_count)];
    // Requires words of lower-case letters: 'p' (112) - 97 + 65 gives 'P' (80). The loop below
    // leaves this capital as it is.
    if (upper || i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    if (upper) {
      for (char& c : w) c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    }
    out += w;
  }
}

void append_body_line(page_generator& g, std::string& out) {
  // The draw sets the mix: of 16 lines, on average 3 are empty, 2 headings, 5 menu entries, 1 a
  // rule, 2 text, 2 in two columns and 1 overlong.
  const int kind = below(g, 16);
  if (kind < 3) return;  // an empty row
  if (kind < 5) {        // a heading, indented
    out.append(static_cast<std::size_t>(below(g, 12)), ' ');
    append_words(g, out, 1 + below(g, 3), true);
  } else if (kind < 10) {  // a menu entry: a key such as B07, and a title
    char key[16];
    std::snprintf(key, sizeof key, "  %c%02d  ", 'A' + below(g, 26), below(g, 100));
    out += key;
    append_words(g, out, 1 + below(g, 4), false);
  } else if (kind < 11) {  // a rule of 38 to 41 characters
    out.append(38 + static_cast<std::size_t>(below(g, 4)), below(g, 2) ? '-' : '=');
  } else if (kind < 13) {  // text, sometimes longer than a row
    append_words(g, out, 3 + below(g, 9), false);
  } else if (kind < 15) {  // two columns
    append_words(g, out, 2, false);
    out.append(4 + static_cast<std::size_t>(below(g, 12)), ' ');
    append_words(g, out, 2, false);
  } else {  // a line well past the row's end
    // The shortest words have 4 letters, so 10 of them with 9 blanks already take 49 characters.
    append_words(g, out, 10 + below(g, 6), false);
  }
}

}  // namespace

void append_page(page_generator& g, std::string& out) {
  const bool crlf = below(g, 5) == 0;
  const char* const eol = crlf ? "\r\n" : "\n";
  char name[24];
  // The longest name, a P, 20 digits and a blank, takes 23 bytes with its NUL. Counting up first
  // makes the first page P1.
  std::snprintf(name, sizeof name, "P%llu ", static_cast<unsigned long long>(++g.pages));
  out += name;
  append_words(g, out, 1 + below(g, 3), false);
  out += eol;
  const int lines = 10 + below(g, 17);
  for (int i = 0; i < lines; ++i) {
    append_body_line(g, out);
    out += eol;
  }
  if (below(g, 10) != 0) {
    out += '`';
    out += eol;
  }
}

std::string make_page_source(std::uint64_t seed, std::size_t bytes) {
  page_generator g{seed};
  std::string out;
  // The slack is room for the last page, which may run past `bytes`.
  out.reserve(bytes + 2048);
  while (out.size() < bytes) append_page(g, out);
  return out;
}

}  // namespace vantlepack::bench
