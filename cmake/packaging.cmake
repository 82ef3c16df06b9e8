# Installation and packages: the program, its manual page, the README and the
# example, laid out by GNUInstallDirs; CPack builds a tarball and a Debian
# package from the same install rules. Included at the end of the root
# CMakeLists.txt, once the program's target exists.
include(GNUInstallDirs)

# The page carries the project's version, as the usage text does.
configure_file(${PROJECT_SOURCE_DIR}/doc/vantlepack.1.in
  ${PROJECT_BINARY_DIR}/doc/vantlepack.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/doc/vantleshow.1.in
  ${PROJECT_BINARY_DIR}/doc/vantleshow.1 @ONLY)

# Only the programs: the tests, the benchmarks and the static library stay in
# the build tree.
install(TARGETS vantlepack vantleshow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/doc/vantlepack.1 ${PROJECT_BINARY_DIR}/doc/vantleshow.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A record file left by a conversion of the example is no part of it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  PATTERN "*.bin" EXCLUDE)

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
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "TGZ;DEB")

set(CPACK_DEBIAN_PACKAGE_NAME vantlepack)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vantlepack maintainers <maintainers@vantlepack.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out the C and C++ runtime libraries the program needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# name_version-revision_arch.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
