// encode_pages in buffers that the caller provides, apart from the static
// form so that a program that calls only that one links none of this.
#include "encoding/page_encoder.h"

#include "encoding/page_conversion.h"

namespace vantlepack {

encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages,
                           const encode_options& options, encode_buffers& buffers) {
  return encode_in<nullptr>(in, out, messages, options, buffers);
}

}  // namespace vantlepack
