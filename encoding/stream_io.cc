#include "encoding/stream_io.h"

#include <cerrno>

namespace vantlepack {

std::size_t read_fully(std::FILE* in, void* dst, std::size_t n, bool& failed) {
  auto* out = static_cast<unsigned char*>(dst);
  std::size_t got = 0;
  for (;;) {
    // An indicator that was set before tells nothing of this read: a short
    // read then failed unless it reached the end.
    const bool clear = std::ferror(in) == 0;
    errno = 0;
    got += std::fread(out + got, 1, n - got, in);
    failed = got < n && (clear ? std::ferror(in) != 0 : std::feof(in) == 0);
    if (!failed || errno != EINTR) return got;
    // The bytes before the interruption were kept; the rest is still to come.
    // An indicator of the caller's stays as it was.
    if (clear) std::clearerr(in);
  }
}

std::size_t read_fully(std::FILE* in, void* dst, std::size_t n) {
  bool failed = false;
  return read_fully(in, dst, n, failed);
}

}  // namespace vantlepack
