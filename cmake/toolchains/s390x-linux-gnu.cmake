# Cross build for s390x Linux with Debian's cross compiler (g++-s390x-linux-gnu),
# its programs run with qemu-user (qemu-s390x):
#   cmake -S . -B build/s390x --toolchain cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
