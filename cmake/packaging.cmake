# Installation and packages: the programs, their manual pages, the licence,
# the changelog, the README with the documents it links to, and the example,
# laid out by GNUInstallDirs; CPack builds a tarball and a Debian package
# from the same install rules. Included at the end of the root
# CMakeLists.txt, once the programs' targets exist.
include(GNUInstallDirs)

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
function(vantlepack_install_compressed file destination)
  if(VANTLEPACK_GZIP)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${VANTLEPACK_GZIP} -9nkf ${file}
      DEPENDS ${file}
      COMMENT "Compressing ${file}"
      VERBATIM)
    install(FILES ${file}.gz DESTINATION ${destination})
    set(vantlepack_compressed_docs ${vantlepack_compressed_docs} ${file}.gz PARENT_SCOPE)
  else()
    install(FILES ${file} DESTINATION ${destination})
  endif()
endfunction()

# Only the programs: the tests, the benchmarks and the static libraries stay
# in the build tree.
install(TARGETS ${vantlepack_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program IN LISTS vantlepack_programs)
  # Each page carries the project's version, as the usage text does, and
  # stays in the build tree uncompressed for `man -l`.
  configure_file(${PROJECT_SOURCE_DIR}/doc/${program}.1.in
    ${PROJECT_BINARY_DIR}/doc/${program}.1 @ONLY)
  vantlepack_install_compressed(${PROJECT_BINARY_DIR}/doc/${program}.1 ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/doc/changelog ${PROJECT_BINARY_DIR}/doc/changelog COPYONLY)
vantlepack_install_compressed(${PROJECT_BINARY_DIR}/doc/changelog ${CMAKE_INSTALL_DOCDIR})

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
  ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The documents that the README links to, in a doc/ folder beside it as in
# the source tree, so that its links lead to them where it is installed too.
install(FILES ${PROJECT_SOURCE_DIR}/doc/reference.md ${PROJECT_SOURCE_DIR}/doc/development.md
  ${PROJECT_SOURCE_DIR}/doc/performance.md ${PROJECT_SOURCE_DIR}/doc/contact-sheet.png
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
# A record file left by a conversion of the example is no part of it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  PATTERN "*.bin" EXCLUDE)

if(vantlepack_compressed_docs)
  add_custom_target(vantlepack_compressed_docs ALL DEPENDS ${vantlepack_compressed_docs})
endif()

set(CPACK_PACKAGE_NAME vantlepack)
set(CPACK_PACKAGE_VENDOR "vantlepack maintainers")
set(CPACK_PACKAGE_CONTACT "vantlepack maintainers <maintainers@vantlepack.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Kept in lines of under 80 columns, as a package description's should be.
set(CPACK_PACKAGE_DESCRIPTION "vantlepack turns a page source file, plain text describing named screen
pages of 24 rows by 39 columns, into a page record file: one compact binary
record per page, with every run of blanks folded into run bytes. vantleshow
shows the pages of both as a display would, and checks sources for text that
the records lose.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "TGZ;DEB")

set(CPACK_DEBIAN_PACKAGE_NAME vantlepack)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vantlepack maintainers <maintainers@vantlepack.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out the C and C++ runtime libraries the programs need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# name_version-revision_arch.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
