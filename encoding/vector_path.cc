#include "encoding/vector_path.h"

namespace vantlepack {

namespace {

// Whether the processor has the instructions of `path`, for a path this
// build compiles (see compiled_vector_path). Read before any constructor
// could ask.
bool machine_has(vector_path path) {
#if defined(VANTLEPACK_SSE2) && (defined(__x86_64__) || defined(__i386__))
  __builtin_cpu_init();
  if (path == vector_path::sse2) return __builtin_cpu_supports("sse2") != 0;
#elif defined(VANTLEPACK_SSE2)
  // Compiled for another machine (WebAssembly's 128-bit vectors), the SSE2
  // forms are that machine's own instructions, which it always has.
  if (path == vector_path::sse2) return true;
#endif
#if defined(VANTLEPACK_AVX2)
  if (path == vector_path::avx2) return __builtin_cpu_supports("avx2") != 0;
#endif
  return path == vector_path::portable;
}

bool build_and_machine_have(vector_path path) {
  return compiled_vector_path(path) && machine_has(path);
}

// The list is narrowest first: the last path that is here is the widest.
vector_path widest_path() {
  vector_path widest = vector_path::portable;
  for (const vector_path path : all_vector_paths) {
    if (build_and_machine_have(path)) widest = path;
  }
  return widest;
}

const vector_path best = widest_path();
vector_path in_use = best;

}  // namespace

vector_path best_vector_path() { return best; }

bool has_vector_path(vector_path path) { return build_and_machine_have(path); }

vector_path current_vector_path() { return in_use; }

bool use_vector_path_for_testing(vector_path path) {
  if (!has_vector_path(path)) return false;
  in_use = path;
  return true;
}

const char* vector_path_name(vector_path path) {
  switch (path) {
#define VANTLEPACK_PATH_NAME(name) \
  case vector_path::name:          \
    return #name;
    VANTLEPACK_VECTOR_PATHS(VANTLEPACK_PATH_NAME)
#undef VANTLEPACK_PATH_NAME
  }
  return "?";
}

}  // namespace vantlepack
