// A program of the build that runs over one vector path, for the tests alone:
// the shipped programs choose theirs from the machine and take no say in it.
// Built once for each path, under the name of the program, in a folder of
// the path's name; exits 77 where the machine lacks the path.
#include <cstdio>

#include "encoding/vector_path.h"
#include VANTLEPACK_MAIN_HEADER

int main(int argc, char** argv) {
  if (!vantlepack::use_vector_path_for_testing(vantlepack::vector_path::VANTLEPACK_VECTOR_PATH)) {
    std::fputs("this build or machine lacks the vector path\n", stderr);
    return 77;
  }
  return vantlepack::VANTLEPACK_MAIN(argc, argv);
}
