/*
 * Reads a page source into names and rows as an editor shows them, then compares decoded records
 * with that view. The reading keeps rows of any length and number, so that the comparison can tell
 * when a record has lost text. The comparison goes record by record and returns at the first
 * difference.
 */
#include "tests/source_view.h"

#include "encoding/page_rows.h"
#include "encoding/record_decoder.h"

namespace vantlepack::testing {

namespace {

bool shows_nothing(const std::string& row) {
  return row.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

std::vector<seen_page> pages_seen(std::string_view source) {
  std::vector<seen_page> pages;
  bool in_page = false;
  for (std::size_t at = 0; at < source.size();) {
    // A line ends at LF, CR LF or a CR alone, as an editor takes them.
    std::size_t end = source.find_first_of("\r\n", at);
    // A last line without an ending runs to the end of the source.
    if (end == std::string_view::npos) end = source.size();
    std::size_t next = end == source.size() ? end : end + 1;
    if (end < source.size() && source[end] == '\r' && next < source.size() &&
        source[next] == '\n') {
      ++next;
    }
    const std::string_view line = source.substr(at, end - at);
    at = next;
    if (line.starts_with('`')) {
      // Separators in a row add no page, since one is opened only by the next line that is not a
      // separator.
      in_page = false;
      continue;
    }
    if (!in_page) {
      std::string name(line.substr(0, line.find_first_of(" \t")));
      while (!name.empty() && name.back() == '\0') name.pop_back();
      pages.push_back({name, {}});
      in_page = true;
      continue;
    }
    std::string row(line);
    for (char& c : row) {
      if (c == '\0') c = ' ';
    }
    // There is a page to add to here, because in_page is set only after one is pushed.
    pages.back().rows.push_back(row);
  }
  return pages;
}

std::string records_differ(std::string_view records, const std::vector<seen_page>& pages) {
  static decoded_page page;
  std::size_t pos = 0;
  std::size_t n = 0;
  for (; pos + 1 < records.size(); ++n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(records.data() + pos);
    const int length = bytes[0] | bytes[1] << 8;
    if (n >= pages.size()) return "a record more than the pages seen";
    // The length is checked against the bytes left before the decoder is given it.
    if (length < 4 || static_cast<std::size_t>(length) > records.size() - pos ||
        decode_record(bytes, length, page) != record_damage::none) {
      return "page " + std::to_string(n + 1) + " cannot be decoded";
    }
    const seen_page& seen = pages[n];
    const std::string name(reinterpret_cast<const char*>(page.name),
                           static_cast<std::size_t>(page.name_size));
    if (name != seen.name) return "page " + std::to_string(n + 1) + " is named " + name;
    // Runs to the longer of the two: rows the source lacks must decode to blanks, and rows past
    // the page's last must show nothing.
    for (std::size_t r = 0; r < seen.rows.size() || r < page_rows; ++r) {
      std::string want = r < seen.rows.size() ? seen.rows[r] : "";
      if (r >= page_rows) {
        if (!shows_nothing(want)) return "page " + std::to_string(n + 1) + " loses a row";
        continue;
      }
      if (want.size() > page_columns) {
        // Blanks past the last column are no loss: 39 letters and two blanks pass, 40 letters do
        // not.
        if (!shows_nothing(want.substr(page_columns))) {
          return "page " + std::to_string(n + 1) + " loses text past its 39th column";
        }
        want.resize(page_columns);
      }
      want.resize(page_columns, ' ');
      const std::string got(reinterpret_cast<const char*>(page.cells + r * page_columns),
                            page_columns);
      if (got != want) {
        return "page " + std::to_string(n + 1) + " row " + std::to_string(r + 1) + " shows '" +
               got + "', not '" + want + "'";
      }
    }
    pos += static_cast<std::size_t>(length);
  }
  // Too many records were caught in the loop, so a difference here means too few.
  if (n != pages.size()) return "pages seen with no record";
  return "";
}

}  // namespace vantlepack::testing
