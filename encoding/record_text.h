// Whether a record's page can be written as a source text, told from the
// record's own bytes rather than by coding the page again.
//
// A page's text converts into its very record unless one of a few facts of
// the record holds: a name byte before its last is a blank, CR, LF or NUL,
// or a name of two or more bytes begins with a backtick; the body holds NUL,
// LF, CR or a blank as a literal; a row begins with a backtick; the body
// ends in a run byte; or a run byte other than the longest is followed by
// another run byte, which the converter would have made one. Whole words of
// the body are looked at for all of them at once, and only a record that
// one may hold is walked byte by byte for the reason.
#ifndef VANTLEPACK_ENCODING_RECORD_TEXT_H_
#define VANTLEPACK_ENCODING_RECORD_TEXT_H_

#include "encoding/source_writer.h"

namespace vantlepack {

// Why the page of the undamaged record of `size` bytes at `record`, whose
// name is `name_size` bytes, cannot be written as a source, in the order
// write_page_source has always told them: the name's, then the rows', then
// the body's. Returns none, or the reason with `at` set as source_writer::at
// tells. Reads only the `size` bytes. Never returns converts_otherwise.
source_refusal text_refusal(const unsigned char* record, int size, int name_size, int& at);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_RECORD_TEXT_H_
