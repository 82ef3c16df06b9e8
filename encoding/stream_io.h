// Reading a stream whole through the signals that interrupt its reads.
#ifndef VANTLEPACK_ENCODING_STREAM_IO_H_
#define VANTLEPACK_ENCODING_STREAM_IO_H_

#include <cstddef>
#include <cstdio>

namespace vantlepack {

// Reads up to n bytes of `in` into `dst`, as fread does, but reads on where
// a signal interrupted a read (EINTR), which loses no byte: a handler
// without SA_RESTART, or an emulator, can interrupt a read that waits on a
// pipe. Returns how many bytes came: fewer than n only at the end of the
// stream or on an error, which ferror then tells apart.
// Requires: room for n bytes at `dst`.
std::size_t read_fully(std::FILE* in, void* dst, std::size_t n);

// As above, and sets `failed` to whether the bytes fell short by an error of
// these reads rather than at the end of the stream, telling it apart without
// an error indicator that the caller had already set, which stays set.
std::size_t read_fully(std::FILE* in, void* dst, std::size_t n, bool& failed);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_STREAM_IO_H_
