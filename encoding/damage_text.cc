/*
 * Puts a damaged record into words: the kind of damage picks the sentence, the record's length or
 * the fault's position fills it in, and snprintf's result goes straight back to the caller.
 */
#include "encoding/damage_text.h"

#include <cstdio>

#include "encoding/record_assembler.h"

namespace vantlepack {

int format_damage(char* out, std::size_t capacity, record_damage d, int length, int fault_at) {
  switch (d) {
    case record_damage::length_below_minimum:
      return std::snprintf(out, capacity, "record length %d is below 4", length);
    case record_damage::length_above_maximum:
      return std::snprintf(out, capacity, "record length %d is above %d", length, max_record_bytes);
    case record_damage::past_end_of_file:
      // Tested first, as the sentence below would print -1 as a byte count.
      if (length < 0) return std::snprintf(out, capacity, "the file ends within a record's length");
      return std::snprintf(out, capacity, "record of %d bytes runs past the end of the file",
                           length);
    default:
      return std::snprintf(out, capacity, "%s, at byte %d of the record", describe(d), fault_at);
  }
}

}  // namespace vantlepack
