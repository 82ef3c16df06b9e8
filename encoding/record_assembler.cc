#include "encoding/record_assembler.h"

#include <cstring>

namespace vantlepack {

void append_name(record_assembler& a, const unsigned char* name, int n) {
  if (n == 0) return;
  std::memcpy(a.record + a.write_pos, name, static_cast<std::size_t>(n));
  a.write_pos += n;
  a.record[a.write_pos - 1] |= name_mark;
}

bool finish_record(record_assembler& a, std::FILE* out) {
  const int length = close_record(a);
  return std::fwrite(a.record, 1, static_cast<std::size_t>(length), out) ==
         static_cast<std::size_t>(length);
}

}  // namespace vantlepack
