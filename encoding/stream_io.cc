#include "encoding/stream_io.h"

#include <unistd.h>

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

long read_some(int fd, void* dst, std::size_t n) {
  for (;;) {
    const ssize_t got = read(fd, dst, n);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

int write_fully(int fd, const void* bytes, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (n != 0) {
    const ssize_t done = write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    if (done == 0) return EIO;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return 0;
}

}  // namespace vantlepack
