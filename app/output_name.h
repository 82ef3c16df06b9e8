// Naming of the page record file after its page source file.
#ifndef VANTLEPACK_APP_OUTPUT_NAME_H_
#define VANTLEPACK_APP_OUTPUT_NAME_H_

namespace vantlepack {

// Returns a new string, from std::malloc, holding `path` with its extension
// (the last '.' of its last path component and what follows) replaced by
// ".bin", or with ".bin" appended when it has none: "dir/x.txt" gives
// "dir/x.bin", "a.b/c" gives "a.b/c.bin". Only '/' separates directories: a
// backslash is an ordinary byte of a file name here. The caller frees the
// string. Returns nullptr when the memory cannot be had. Requires: path is
// NUL-terminated.
char* make_output_name(const char* path);

}  // namespace vantlepack

#endif  // VANTLEPACK_APP_OUTPUT_NAME_H_
