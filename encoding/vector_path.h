// Which vector unit classifies a read block: the widest this machine has,
// chosen once when the program starts, so that one build serves every
// x86-64 machine. The path is the only thing that differs between them:
// each gives the very same masks, counts and coded bytes.
#ifndef VANTLEPACK_ENCODING_VECTOR_PATH_H_
#define VANTLEPACK_ENCODING_VECTOR_PATH_H_

namespace vantlepack {

// portable: plain 64-bit words, which every machine has; sse2: 16 bytes a
// step, which every x86-64 machine has; avx2: 32 bytes a step, chosen where
// the processor has it.
enum class vector_path : unsigned char { portable, sse2, avx2 };

// Every path, narrowest first, whether or not this build or machine has it.
inline constexpr vector_path all_vector_paths[] = {vector_path::portable, vector_path::sse2,
                                                   vector_path::avx2};

// The widest path that this build and this machine have.
vector_path best_vector_path();

// Whether this build and this machine have `path`.
bool has_vector_path(vector_path path);

// The path in use: best_vector_path() unless a test has chosen another.
vector_path current_vector_path();

// For tests only, so that the whole suite can be run over each path on one
// machine: makes `path` the one in use and returns true, or, where this
// build or this machine lacks it, changes nothing and returns false. The
// programs never call it.
bool use_vector_path_for_testing(vector_path path);

// "portable", "sse2" or "avx2".
const char* vector_path_name(vector_path path);

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_VECTOR_PATH_H_
