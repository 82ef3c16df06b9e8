// A plain model of the conversion, cell by cell, for checking the encoder.
// It shares no code with it and cares nothing for speed.
#ifndef VANTLEPACK_TESTS_REFERENCE_MODEL_H_
#define VANTLEPACK_TESTS_REFERENCE_MODEL_H_

#include <string>
#include <string_view>
#include <vector>

namespace vantlepack::testing {

// A page as the conversion builds it, before any reader sees its record.
struct model_page {
  std::string name;   // as the name line gives it, unmarked
  std::string cells;  // 936 cells: each literal at the place its record gives it
  long name_line;     // the line, from 1, that holds the name's piece
};

struct model_output {
  std::string records;            // the page record file
  std::string messages;           // what is printed on standard output
  std::vector<model_page> pages;  // the page of each record, in order
};

// Converts a whole page source the way the encoder must.
model_output model_encode(std::string_view source);

}  // namespace vantlepack::testing

#endif  // VANTLEPACK_TESTS_REFERENCE_MODEL_H_
