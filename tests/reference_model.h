// A plain model of the conversion, cell by cell, for checking the encoder.
// It shares no code with it and cares nothing for speed.
#ifndef VANTLEPACK_TESTS_REFERENCE_MODEL_H_
#define VANTLEPACK_TESTS_REFERENCE_MODEL_H_

#include <string>
#include <string_view>

namespace vantlepack::testing {

struct model_output {
  std::string records;   // the page record file
  std::string messages;  // what is printed on standard output
};

// Converts a whole page source the way the encoder must.
model_output model_encode(std::string_view source);

}  // namespace vantlepack::testing

#endif  // VANTLEPACK_TESTS_REFERENCE_MODEL_H_
