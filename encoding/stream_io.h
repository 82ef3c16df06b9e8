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

// Reads what the descriptor fd has, up to n bytes, waiting only while it
// has nothing: the count, 0 at the end, or -1 on an error. A signal does
// not end it.
long read_some(int fd, void* dst, std::size_t n);

// Writes the n bytes at `bytes` to the descriptor fd, writing on after a
// short write or one a signal interrupted. Returns 0, or the errno of the
// write that failed (EIO for one that wrote nothing).
int write_fully(int fd, const void* bytes, std::size_t n);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_STREAM_IO_H_
