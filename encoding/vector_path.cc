#include "encoding/vector_path.h"

#include "encoding/byte_classes.h"

namespace vantlepack {

namespace {

bool machine_has_avx2() {
#if defined(VANTLEPACK_AVX2)
  // The processor's features are read before any constructor could ask.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

vector_path widest_path() {
  if (machine_has_avx2()) return vector_path::avx2;
#if defined(VANTLEPACK_SSE2)
  return vector_path::sse2;
#else
  return vector_path::portable;
#endif
}

const vector_path best = widest_path();
vector_path in_use = best;

}  // namespace

vector_path best_vector_path() { return best; }

bool has_vector_path(vector_path path) {
  switch (path) {
    case vector_path::portable:
      return true;
    case vector_path::sse2:
      return best != vector_path::portable;
    case vector_path::avx2:
      return best == vector_path::avx2;
  }
  return false;
}

vector_path current_vector_path() { return in_use; }

bool use_vector_path_for_testing(vector_path path) {
  if (!has_vector_path(path)) return false;
  in_use = path;
  return true;
}

const char* vector_path_name(vector_path path) {
  switch (path) {
    case vector_path::portable:
      return "portable";
    case vector_path::sse2:
      return "sse2";
    case vector_path::avx2:
      return "avx2";
  }
  return "?";
}

}  // namespace vantlepack
