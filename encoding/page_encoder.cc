#include "encoding/page_encoder.h"

#include "encoding/page_conversion.h"

namespace vantlepack {

namespace {

// The buffers of the static form: far larger than a small stack allows.
encode_buffers static_buffers;

}  // namespace

encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages,
                           const encode_options& options) {
  // One conversion at a time, in the one set of buffers: not reentrant.
  return encode_in<&static_buffers>(in, out, messages, options, static_buffers);
}

encode_status encode_pages(std::FILE* in, std::FILE* out, std::FILE* messages) {
  return encode_pages(in, out, messages, encode_options{});
}

encode_status encode_pages(std::FILE* in, std::FILE* out) { return encode_pages(in, out, stdout); }

}  // namespace vantlepack
