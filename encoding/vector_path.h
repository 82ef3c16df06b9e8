// Which forms the vector kernels take: every kernel (see byte_classes.h) has
// a portable form, plain 64-bit words that every machine has, and most a
// wider one; the path in use picks among them. It is chosen once, when the
// program starts, so that one build serves every machine of its kind, and it
// is the only thing that differs between them: every form gives the very
// same bytes.
//
// A new path is added here and nowhere else in C++: its name in
// VANTLEPACK_VECTOR_PATHS, its macro below, whether a machine has it in
// vector_path.cc, and its forms beside the others in byte_classes.h.
#ifndef VANTLEPACK_ENCODING_VECTOR_PATH_H_
#define VANTLEPACK_ENCODING_VECTOR_PATH_H_

#include <type_traits>

// The architecture macros, defined here alone. The portable forms alone are
// compiled when VANTLEPACK_PORTABLE is defined, so that they are built and
// tested on machines that have the vector ones as well. The AVX2 forms are
// compiled apart, in byte_classes_avx2.cc (a build for every x86-64 machine
// may not use them elsewhere), and taken only where the processor has AVX2.
#if defined(__SSE2__) && !defined(VANTLEPACK_PORTABLE)
#define VANTLEPACK_SSE2 1
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VANTLEPACK_AVX2 1
#endif
#endif

// Every path, narrowest first, whether or not this build or machine has it:
// portable, 8 bytes a step; sse2, 16 bytes a step, which every x86-64
// machine has; avx2, 32 bytes a step, where the processor has it.
#define VANTLEPACK_VECTOR_PATHS(X) X(portable) X(sse2) X(avx2)

namespace vantlepack {

#define VANTLEPACK_PATH_ENUMERATOR(name) name,
enum class vector_path : unsigned char { VANTLEPACK_VECTOR_PATHS(VANTLEPACK_PATH_ENUMERATOR) };
#undef VANTLEPACK_PATH_ENUMERATOR

#define VANTLEPACK_PATH_VALUE(name) vector_path::name,
inline constexpr vector_path all_vector_paths[] = {VANTLEPACK_VECTOR_PATHS(VANTLEPACK_PATH_VALUE)};
#undef VANTLEPACK_PATH_VALUE

// Whether this build compiles the forms of `path`.
constexpr bool compiled_vector_path(vector_path path) {
#if defined(VANTLEPACK_SSE2)
  constexpr bool sse2 = true;
#else
  constexpr bool sse2 = false;
#endif
#if defined(VANTLEPACK_AVX2)
  constexpr bool avx2 = true;
#else
  constexpr bool avx2 = false;
#endif
  return path == vector_path::portable || (path == vector_path::sse2 && sse2) ||
         (path == vector_path::avx2 && avx2);
}

// The path that the kernels without a form chosen at run time take: the
// widest compiled in whose forms every machine of the build's kind has.
#if defined(VANTLEPACK_SSE2)
inline constexpr vector_path fixed_vector_path = vector_path::sse2;
#else
inline constexpr vector_path fixed_vector_path = vector_path::portable;
#endif

// The widest path that this build and this machine have.
vector_path best_vector_path();

// Whether this build and this machine have `path`: decided for each path by
// itself, never from its place in the list.
bool has_vector_path(vector_path path);

// The path in use: best_vector_path() unless a test has chosen another.
vector_path current_vector_path();

// For tests only, so that the whole suite can be run over each path on one
// machine: makes `path` the one in use and returns true, or, where this
// build or this machine lacks it, changes nothing and returns false. The
// programs never call it.
bool use_vector_path_for_testing(vector_path path);

// The path's name as VANTLEPACK_VECTOR_PATHS spells it: "portable", "sse2", ...
const char* vector_path_name(vector_path path);

// A path as a type, so that a form can be picked at compile time.
template <vector_path path>
using vector_path_constant = std::integral_constant<vector_path, path>;

// The one dispatcher of the kernels chosen at run time: calls `form` with
// the vector_path_constant of the path in use, read once here, so that a
// kernel's entry is `on_vector_path([&](auto path) { return k<decltype(path)::value>(...); })`.
// No table of functions: a switch, whose cases for paths that the build
// lacks are never taken, as no test can choose them.
template <typename Form>
inline decltype(auto) on_vector_path(const Form& form) {
  switch (current_vector_path()) {
#define VANTLEPACK_PATH_CASE(name)                            \
  case vector_path::name:                                     \
    if constexpr (compiled_vector_path(vector_path::name)) {  \
      return form(vector_path_constant<vector_path::name>{}); \
    }                                                         \
    break;
    VANTLEPACK_VECTOR_PATHS(VANTLEPACK_PATH_CASE)
#undef VANTLEPACK_PATH_CASE
  }
  return form(vector_path_constant<vector_path::portable>{});
}

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_VECTOR_PATH_H_
