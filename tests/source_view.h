// What the author of a page source sees in it, read as a text editor shows
// it: lines end at LF, CR LF or a CR alone; a line that begins with a
// backtick ends the page; the first line of a page is its name line, whose
// name ends at the first blank or tab (NULs at the name's end show as
// nothing); every other line is a row, whose NULs show as blanks. A source that the check passes
// must give records that show exactly this.
#ifndef VANTLEPACK_TESTS_SOURCE_VIEW_H_
#define VANTLEPACK_TESTS_SOURCE_VIEW_H_

#include <string>
#include <string_view>
#include <vector>

namespace vantlepack::testing {

struct seen_page {
  std::string name;
  std::vector<std::string> rows;  // as many as the source holds, each as its line shows
};

std::vector<seen_page> pages_seen(std::string_view source);

// Empty when the records decode to exactly `pages`: the names, and each
// row's first 39 cells, blanks after its text, and no row after the 24th
// that shows anything; otherwise what differs first.
std::string records_differ(std::string_view records, const std::vector<seen_page>& pages);

}  // namespace vantlepack::testing

#endif  // VANTLEPACK_TESTS_SOURCE_VIEW_H_
