# What every cross build with Debian's cross compilers shares. A toolchain
# file of this folder sets CMAKE_SYSTEM_PROCESSOR to the target's processor
# and includes this one, which takes gcc- and g++-<processor>-linux-gnu, finds the
# target's C and C++ libraries under /usr/<processor>-linux-gnu, and runs the
# target's programs with qemu-user (qemu-<processor>), which finds them there.
set(CMAKE_SYSTEM_NAME Linux)
set(vantlepack_cross_triple ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_C_COMPILER ${vantlepack_cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${vantlepack_cross_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${vantlepack_cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${vantlepack_cross_triple})
