# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu),
# its programs run with qemu-user (qemu-aarch64):
#   cmake -S . -B build/aarch64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
