# Run by CPack once it has made its packages (CPACK_POST_BUILD_SCRIPTS).
# CPack gives the package of a shared library maintainer scripts that call
# ldconfig, where Debian wants the package to activate libc's ldconfig
# trigger instead: the library's package is made again from its own
# contents, with the trigger in place of the two scripts.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "/libvantlepack[0-9]+_[^/]*\\.deb$")
    set(tree "${CPACK_TOPLEVEL_DIRECTORY}/ldconfig-trigger")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}"
      COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
    file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endif()
endforeach()
