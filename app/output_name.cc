#include "app/output_name.h"

#include <cstdlib>
#include <cstring>

namespace vantlepack {

char* make_output_name(const char* path) {
  static constexpr char extension[] = ".bin";
  const std::size_t length = std::strlen(path);
  // ".bin" and the terminator fit after the whole path, the worst case.
  char* name = static_cast<char*>(std::malloc(length + sizeof extension));
  if (name == nullptr) return nullptr;
  std::memcpy(name, path, length + 1);

  std::size_t component = 0;  // start of the last path component
  for (std::size_t i = 0; i < length; ++i) {
    if (name[i] == '/') component = i;
  }
  std::size_t end = length;
  for (std::size_t i = component; i < length; ++i) {
    if (name[i] == '.') end = i;
  }
  std::memcpy(name + end, extension, sizeof extension);
  return name;
}

}  // namespace vantlepack
