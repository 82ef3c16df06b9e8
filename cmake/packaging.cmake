# Installation and packages, laid out by GNUInstallDirs, in three parts:
#   programs     the programs, their manual pages, the licence, the
#                changelog, the README with the documents it links to,
#                and the example source
#   libraries    the shared library
#   development  its header, its link, the static library, pkg-config and
#                CMake files, its manual page and the example program
#   python       the Python package over the shared library (python/)
# CPack builds a tarball of all three, and a Debian package of each, from the
# same install rules. Included at the end of the root CMakeLists.txt, once
# the targets exist.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The programs installed and packaged. Each has its manual page in
# doc/<program>.1.in; a new program joins them by its name here.
set(vantlepack_programs vantlepack vantleshow)

# Debian wants manual pages and changelogs compressed with gzip -9n (no name
# or time stamp in the header, so that two builds give the same bytes).
# Compresses `file`, made by the build or the configure, beside itself.
find_program(VANTLEPACK_GZIP gzip)
if(NOT VANTLEPACK_GZIP)
  message(STATUS "gzip not found: the manual pages and the changelog are installed uncompressed")
endif()
set(vantlepack_compressed_docs)
# Installs `file` (compressed, where gzip is) into `destination`, as part of
# `component`. One file may go to several places.
function(vantlepack_install_compressed file destination component)
  if(VANTLEPACK_GZIP)
    if(NOT ${file}.gz IN_LIST vantlepack_compressed_docs)
      add_custom_command(OUTPUT ${file}.gz
        COMMAND ${VANTLEPACK_GZIP} -9nkf ${file}
        DEPENDS ${file}
        COMMENT "Compressing ${file}"
        VERBATIM)
      set(vantlepack_compressed_docs ${vantlepack_compressed_docs} ${file}.gz PARENT_SCOPE)
    endif()
    install(FILES ${file}.gz DESTINATION ${destination} COMPONENT ${component})
  else()
    install(FILES ${file} DESTINATION ${destination} COMPONENT ${component})
  endif()
endfunction()

# The documentation folders of the library's two packages: every Debian
# package has one of its own, with the copyright file and the changelog.
set(vantlepack_library_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvantlepack${VANTLEPACK_SOVERSION})
set(vantlepack_development_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvantlepack-dev)
set(vantlepack_python_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-vantlepack)

# The programs, and the libraries of lib/: the tests, the benchmarks and the
# codec's own static library stay in the build tree.
install(TARGETS ${vantlepack_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
foreach(program IN LISTS vantlepack_programs)
  # Each page carries the project's version, as the usage text does, and
  # stays in the build tree uncompressed for `man -l`.
  configure_file(${PROJECT_SOURCE_DIR}/doc/${program}.1.in
    ${PROJECT_BINARY_DIR}/doc/${program}.1 @ONLY)
  vantlepack_install_compressed(${PROJECT_BINARY_DIR}/doc/${program}.1 ${CMAKE_INSTALL_MANDIR}/man1 programs)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/doc/changelog ${PROJECT_BINARY_DIR}/doc/changelog COPYONLY)
vantlepack_install_compressed(${PROJECT_BINARY_DIR}/doc/changelog ${CMAKE_INSTALL_DOCDIR} programs)
vantlepack_install_compressed(${PROJECT_BINARY_DIR}/doc/changelog ${vantlepack_library_docdir} libraries)
vantlepack_install_compressed(${PROJECT_BINARY_DIR}/doc/changelog ${vantlepack_development_docdir}
  development)
if(VANTLEPACK_PYTHON)
  vantlepack_install_compressed(${PROJECT_BINARY_DIR}/doc/changelog ${vantlepack_python_docdir} python)
endif()

# The shared library is a plain file, not a program (its run-time link in
# one package, its build-time link in the other); the static one beside it.
install(TARGETS libvantlepack libvantlepack_static EXPORT vantlepack_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries NAMELINK_COMPONENT development
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${VANTLEPACK_PUBLIC_INCLUDE_DIR}/vantlepack.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
configure_file(${PROJECT_SOURCE_DIR}/doc/vantlepack.3.in ${PROJECT_BINARY_DIR}/doc/vantlepack.3 @ONLY)
vantlepack_install_compressed(${PROJECT_BINARY_DIR}/doc/vantlepack.3 ${CMAKE_INSTALL_MANDIR}/man3
  development)

# pkg-config: the file names the prefix that the tree is installed into,
# which only the install knows (cmake --install --prefix, or CPack's), so it
# is configured once more then. GNUInstallDirs may make a folder absolute.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VANTLEPACK_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VANTLEPACK_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(VANTLEPACK_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/lib/vantlepack.pc.in ${PROJECT_BINARY_DIR}/lib/vantlepack.pc.in
  @ONLY)
install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/lib/vantlepack.pc.in\"
  \"${PROJECT_BINARY_DIR}/lib/vantlepack.pc\" @ONLY)" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/lib/vantlepack.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# CMake: find_package(vantlepack) gives vantlepack::vantlepack, the shared
# library, and vantlepack::vantlepack_static; a request for 0.x takes any
# later 0.y, which the library's major version keeps compatible.
set(vantlepack_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vantlepack)
install(EXPORT vantlepack_targets NAMESPACE vantlepack:: FILE vantlepack-targets.cmake
  DESTINATION ${vantlepack_cmake_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/lib/vantlepack-config.cmake.in
  ${PROJECT_BINARY_DIR}/lib/vantlepack-config.cmake INSTALL_DESTINATION ${vantlepack_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lib/vantlepack-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lib/vantlepack-config.cmake
  ${PROJECT_BINARY_DIR}/lib/vantlepack-config-version.cmake
  DESTINATION ${vantlepack_cmake_dir} COMPONENT development)

# The licence, also as the machine-readable copyright file that a Debian
# package must have, made from LICENSE so that the two never differ: its
# notice indented by one space, its empty lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" notice "${licence}")
string(STRIP "${notice}" notice)
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " notice "${notice}")
file(WRITE ${PROJECT_BINARY_DIR}/doc/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vantlepack
Upstream-Contact: vantlepack maintainers <maintainers@vantlepack.example>

Files: *
Copyright: 2026 The vantlepack authors
License: Expat

License: Expat
 ${notice}
")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/doc/copyright
  ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${vantlepack_library_docdir}
  COMPONENT libraries)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${vantlepack_development_docdir}
  COMPONENT development)
if(VANTLEPACK_PYTHON)
  install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${vantlepack_python_docdir}
    COMPONENT python)
endif()
# The documents that the README links to, in a doc/ folder beside it as in
# the source tree, so that its links lead to them where it is installed too.
install(FILES ${PROJECT_SOURCE_DIR}/doc/reference.md ${PROJECT_SOURCE_DIR}/doc/development.md
  ${PROJECT_SOURCE_DIR}/doc/performance.md ${PROJECT_SOURCE_DIR}/doc/contact-sheet.png
  ${PROJECT_SOURCE_DIR}/doc/editors.md ${PROJECT_SOURCE_DIR}/doc/javascript.md
  ${PROJECT_SOURCE_DIR}/doc/python.md ${PROJECT_SOURCE_DIR}/doc/workbench.png
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc COMPONENT programs)
# The example source for the programs, the example program for the library;
# a record file left by a conversion of the example is no part of it.
install(FILES ${PROJECT_SOURCE_DIR}/examples/pages.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/examples/list_pages.c ${PROJECT_SOURCE_DIR}/examples/list_faults.c
  ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${vantlepack_development_docdir}/examples COMPONENT development)

if(vantlepack_compressed_docs)
  add_custom_target(vantlepack_compressed_docs ALL DEPENDS ${vantlepack_compressed_docs})
endif()

set(CPACK_PACKAGE_NAME vantlepack)
set(CPACK_PACKAGE_VENDOR "vantlepack maintainers")
set(CPACK_PACKAGE_CONTACT "vantlepack maintainers <maintainers@vantlepack.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Each package's description begins with a synopsis of its own, so none is
# put before them all. Kept in lines of under 80 columns, as a package
# description's should be.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_DESCRIPTION "${PROJECT_DESCRIPTION}
vantlepack turns a page source file, plain text describing named screen
pages of 24 rows by 39 columns, into a page record file: one compact binary
record per page, with every run of blanks folded into run bytes. vantleshow
shows the pages of both as a display would, and checks sources for text that
the records lose.")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The library's packages say what they hold in descriptions of their own.
set(CPACK_COMPONENT_LIBRARIES_DESCRIPTION "Page record library: make, read and write page records
libvantlepack reads and writes page records, the compact binary records of
screen pages of 24 rows by 39 columns that vantlepack makes from page
sources: it makes a page's record, decodes a record into its page, writes a
page back as page source text, and converts whole page sources as
vantlepack does. This package holds the shared library.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Page record library: development files
libvantlepack reads and writes page records, the compact binary records of
screen pages of 24 rows by 39 columns that vantlepack makes from page
sources. This package holds the C header, the static library, the files
for pkg-config and CMake, the manual page and an example program.")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Page record library: Python 3 package
The Python package vantlepack reads and writes page records, the compact
binary records of screen pages of 24 rows by 39 columns that vantlepack
makes from page sources: it converts and checks whole page sources, makes
a page's record, decodes records, walks record files and writes pages back
as page source text, through the shared library libvantlepack.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "TGZ;DEB")

# A Debian package for each part; the programs hold the codec themselves,
# so their package needs neither of the library's.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_NAME vantlepack)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vantlepack)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME libvantlepack${VANTLEPACK_SOVERSION})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvantlepack-dev)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vantlepack maintainers <maintainers@vantlepack.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The header and link are of this very build of the library.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libvantlepack${VANTLEPACK_SOVERSION} (= ${PROJECT_VERSION})")
# The Python package is the same on every machine, and loads the library
# built with it, or a later one.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vantlepack)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "libvantlepack${VANTLEPACK_SOVERSION} (>= ${PROJECT_VERSION}), python3:any")
# dpkg-shlibdeps works out the C and C++ runtime libraries each package needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file, so that a program built with the library depends on a
# version of it at least as new as the one it was built with.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ... and which activates libc's ldconfig trigger, as Debian wants.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_ldconfig_trigger.cmake)
# name_version-revision_arch.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
