// The converter's warnings of pages that a display reads otherwise, checked
// against a reader's decoding of each record beside the page that the plain
// model of the conversion built.
#ifndef VANTLEPACK_TESTS_READBACK_CHECK_H_
#define VANTLEPACK_TESTS_READBACK_CHECK_H_

#include <string>
#include <string_view>

#include "tests/reference_model.h"

namespace vantlepack::testing {

// True when a reader decodes the record at the start of `record` to anything
// but `page`, the page that the model built it from.
bool misread(std::string_view record, const model_page& page);

// Converts `source` with its warnings told, and returns "" when the records
// are the model's and the pages warned of, with the lines of their names,
// are exactly those whose records decode to another page than the model
// built; otherwise what differs.
std::string readback_mismatch(std::string_view source);

}  // namespace vantlepack::testing

#endif  // VANTLEPACK_TESTS_READBACK_CHECK_H_
