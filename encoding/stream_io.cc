#include "encoding/stream_io.h"

#include <cerrno>

namespace vantlepack {

std::size_t read_fully(std::FILE* in, void* dst, std::size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  std::size_t got = 0;
  for (;;) {
    errno = 0;
    got += std::fread(out + got, 1, n - got, in);
    if (got == n || std::ferror(in) == 0 || errno != EINTR) return got;
    // The bytes before the interruption were kept; the rest is still to come.
    std::clearerr(in);
  }
}

}  // namespace vantlepack
