#include "show/source_fix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoding/finding.h"
#include "encoding/line_reader.h"
#include "encoding/stream_io.h"
#include "show/finding_output.h"
#include "show/input.h"
#include "show/report.h"

namespace vantlepack {

namespace {

constexpr unsigned char byte_order_mark[] = {0xEF, 0xBB, 0xBF};
constexpr int tab_stop = 8;

// What a line is to the reader of the source: the converter's own rules
// for a line that is no longer than a piece.
enum class line_kind { name, row, separator };

// Reads the whole of `fd` into a buffer of its own, which the caller frees.
unsigned char* read_all(int fd, std::size_t& size, bool& failed) {
  std::size_t capacity = std::size_t{64} * 1024;
  size = 0;
  failed = false;
  auto* data = static_cast<unsigned char*>(std::malloc(capacity));
  if (data == nullptr) {
    failed = true;
    return nullptr;
  }
  for (;;) {
    if (size == capacity) {
      capacity *= 2;
      auto* more = static_cast<unsigned char*>(std::realloc(data, capacity));
      if (more == nullptr) {
        std::free(data);
        failed = true;
        return nullptr;
      }
      data = more;
    }
    const ssize_t got = read(fd, data + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::free(data);
      failed = true;
      return nullptr;
    }
    if (got == 0) return data;
    size += static_cast<std::size_t>(got);
  }
}

bool same_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Writes `text` beside `path` and renames it over it, with `mode`. Returns
// 0, or the errno of the step that failed, the file left as it was; `beside`
// is set when the new file could not be made, which its folder decides.
int replace_file(const char* path, const unsigned char* text, std::size_t size, mode_t mode,
                 bool& beside) {
  const char* slash = std::strrchr(path, '/');
  const std::size_t folder = slash != nullptr ? static_cast<std::size_t>(slash - path) + 1 : 0;
  char temp[PATH_MAX + 16];
  // At most 200 bytes of the name, so that the new file's name stays within
  // the 255 bytes a folder takes when the file's own name comes near them.
  if (std::snprintf(temp, sizeof temp, "%.*s.%.200s.XXXXXX", static_cast<int>(folder), path,
                    path + folder) >= static_cast<int>(sizeof temp)) {
    return ENAMETOOLONG;
  }
  const int fd = mkstemp(temp);
  beside = fd < 0;
  if (fd < 0) return errno;
  int error = fchmod(fd, mode & 07777) != 0 ? errno : write_fully(fd, text, size);
  if (error == 0 && fsync(fd) != 0) error = errno != 0 ? errno : EIO;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp, path) != 0) error = errno;
  if (error != 0) unlink(temp);
  return error;
}

struct fix_report {
  finding_file file;
};

void tell_left(void* context, const finding& f) {
  const auto* r = static_cast<const fix_report*>(context);
  tell_finding(output_format::text, r->file, f);
}

}  // namespace

bool fix_source(const unsigned char* in, std::size_t n, std::FILE* out) {
  bool changed = false;
  std::size_t i = 0;
  // Every mark at the start: an editor that adds one may have added it twice.
  while (n - i >= sizeof byte_order_mark &&
         std::memcmp(in + i, byte_order_mark, sizeof byte_order_mark) == 0) {
    i += sizeof byte_order_mark;
    changed = true;
  }
  bool in_page = false;
  bool line_start = true;
  line_kind kind = line_kind::name;
  long column = 0;  // of the next byte written, in its line
  for (; i < n;) {
    const unsigned char b = in[i];
    if (line_start) {
      line_start = false;
      column = 0;
      if (b == separator_mark) {
        kind = line_kind::separator;
        in_page = false;
      } else {
        kind = in_page ? line_kind::row : line_kind::name;
        in_page = true;
      }
    }
    if (b == '\r') {
      // CR LF and a CR alone both end the line: as LF.
      std::fputc('\n', out);
      changed = true;
      i += i + 1 < n && in[i + 1] == '\n' ? 2 : 1;
      line_start = true;
      continue;
    }
    if (b == '\n') {
      std::fputc('\n', out);
      ++i;
      line_start = true;
      continue;
    }
    // A separator's tab too, as its tail past the 41st byte is a line.
    if (b == '\t') {
      const long to = kind == line_kind::name ? column + 1 : (column / tab_stop + 1) * tab_stop;
      for (; column < to; ++column) std::fputc(' ', out);
      changed = true;
      ++i;
      continue;
    }
    if (b >= 0x80) {
      std::uint32_t code = 0;
      const int size = utf8_sequence(in + i, n - i, code);
      const char* ascii = size != 0 ? ascii_replacement(code) : nullptr;
      if (ascii != nullptr) {
        std::fputs(ascii, out);
        column += static_cast<long>(std::strlen(ascii));
        changed = true;
        i += static_cast<std::size_t>(size);
        continue;
      }
    }
    std::fputc(b, out);
    ++column;
    ++i;
  }
  return changed;
}

int fix_file(const show_options& o, const char* file, const char* name, const char* label) {
  const bool standard_input = std::strcmp(file, "-") == 0;
  if (o.in_place && standard_input) {
    std::fprintf(stderr, "%s: --in-place cannot rewrite standard input\n", program);
    return exit_trouble;
  }
  // A link is followed, so that the file it names is rewritten, not the link.
  char* resolved = o.in_place ? realpath(file, nullptr) : nullptr;
  const char* path = resolved != nullptr ? resolved : file;
  // A FIFO is refused before it is opened, which would wait for a writer.
  struct stat named;
  if (o.in_place && stat(path, &named) == 0 && !S_ISREG(named.st_mode)) {
    warn_trouble(label, "--in-place rewrites a regular file only");
    std::free(resolved);
    return exit_trouble;
  }
  const int fd = standard_input ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    warn_trouble(label, std::strerror(errno));
    std::free(resolved);
    return exit_trouble;
  }
  int status = exit_trouble;
  struct stat before;
  std::size_t size = 0;
  bool failed = false;
  unsigned char* text = nullptr;
  char* fixed = nullptr;
  std::size_t fixed_size = 0;
  std::FILE* out = nullptr;
  if (fstat(fd, &before) != 0) {
    warn_trouble(label, std::strerror(errno));
  } else if (S_ISDIR(before.st_mode)) {
    warn_trouble(label, std::strerror(EISDIR));
  } else if (o.in_place && !S_ISREG(before.st_mode)) {
    warn_trouble(label, "--in-place rewrites a regular file only");
  } else if ((text = read_all(fd, size, failed)) == nullptr || failed) {
    warn_trouble(label, "read failed");
  } else if (o.kind == input_kind::records ||
             (o.kind == input_kind::detect &&
              (ends_with_bin(file) || starts_like_records(text, size)))) {
    // Mending a record's bytes as text would change its lengths and runs.
    warn_trouble(label, "a page record file is no source to mend; -t takes it as one");
  } else if ((out = open_memstream(&fixed, &fixed_size)) == nullptr) {
    // It fails for want of memory alone.
    warn_trouble(label, std::strerror(ENOMEM));
  } else {
    const bool changed = fix_source(text, size, out);
    status = std::fclose(out) == 0 ? exit_ok : exit_trouble;
    out = nullptr;
    const auto* fixed_text = reinterpret_cast<const unsigned char*>(fixed);
    if (status != exit_ok) {
      warn_trouble(label, std::strerror(ENOMEM));
    } else if (!o.in_place) {
      start_pages();
      std::fwrite(fixed_text, 1, fixed_size, pages_stream());
    } else if (changed) {
      struct stat now;
      if (stat(path, &now) != 0 || !same_state(before, now)) {
        warn_trouble(label, "the file changed while it was read; it is left as it is");
        status = exit_trouble;
      } else {
        bool beside = false;
        const int error = replace_file(path, fixed_text, fixed_size, before.st_mode, beside);
        if (error != 0) {
          char what[160];
          std::snprintf(what, sizeof what, "%s%s; it is left as it is",
                        beside ? "no new file can be made in its folder: " : "",
                        std::strerror(error));
          warn_trouble(label, what);
          status = exit_trouble;
        }
      }
    }
    if (status == exit_ok) {
      fix_report r{{name, label, std::strlen(label)}};
      const long left = check_source_buffer(fixed_text, fixed_size, o.ignored, tell_left, &r);
      if (left < 0) {
        warn_trouble(label, std::strerror(ENOMEM));
        status = exit_trouble;
      } else if (left > 0) {
        status = exit_lost;
      }
    }
  }
  std::free(text);
  std::free(fixed);
  if (!standard_input) close(fd);
  std::free(resolved);
  return status;
}

}  // namespace vantlepack
