# SPDX-License-Identifier: MIT
# What a release needs from every build: the one version, checked against the
# texts that carry it, and on the POSIX host the installed layout and the
# Debian package (cpack -G DEB, or the package preset "posix").

# project(VERSION) is the version of the packages and the archives; the
# banner, the manual page, the Debian changelog and NEWS state it as text,
# so a build whose texts say another version stops here.
set(FILVANE_SHORT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(FILVANE_DEB_RELEASE 1 CACHE STRING "The Debian revision of the package")
function(filvane_check_version file regex expected)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${file} line LIMIT_COUNT 1 REGEX "${regex}")
  string(REGEX MATCH "${regex}" match "${line}")
  if(NOT CMAKE_MATCH_1 STREQUAL "${expected}")
    message(FATAL_ERROR "${file} states version '${CMAKE_MATCH_1}', project(VERSION) is ${expected}: "
      "make them agree")
  endif()
endfunction()
filvane_check_version(listing/listing_driver.cc "BANNER\\[\\] = \"  Filvane ([0-9]+\\.[0-9]+) " ${FILVANE_SHORT_VERSION})
filvane_check_version(man/filvane.1 "^\\.TH FILVANE 1 \"[^\"]*\" \"Filvane ([0-9.]+)\"" ${FILVANE_SHORT_VERSION})
filvane_check_version(packaging/debian/changelog "^filvane \\(([^)]+)\\)" ${PROJECT_VERSION}-${FILVANE_DEB_RELEASE})
filvane_check_version(NEWS "^Filvane ([0-9.]+) " ${PROJECT_VERSION})

if(NOT FILVANE_HOST STREQUAL "posix")
  install(FILES man/filvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  return()
endif()

# Manual pages and changelogs go in compressed, without a name or a time in
# the header (gzip -n), so that the package is the same from every build.
find_program(FILVANE_GZIP NAMES gzip)
function(filvane_install_gzipped source destination name_installed)
  get_filename_component(name ${source} NAME)
  set(staged ${PROJECT_BINARY_DIR}/gzipped/${name})
  if(FILVANE_GZIP)
    add_custom_command(OUTPUT ${staged}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${staged}
      COMMAND ${FILVANE_GZIP} -9nf ${staged}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
    add_custom_target(gzip_${name} ALL DEPENDS ${staged}.gz)
    install(FILES ${staged}.gz DESTINATION ${destination} RENAME ${name_installed}.gz ${ARGN})
  else()
    install(FILES ${source} DESTINATION ${destination} RENAME ${name_installed} ${ARGN})
  endif()
endfunction()
filvane_install_gzipped(man/filvane.1 ${CMAKE_INSTALL_MANDIR}/man1 filvane.1)
install(FILES packaging/debian/copyright NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The user's guide, so that the columns are documented where only the package is installed.
filvane_install_gzipped(README.md ${CMAKE_INSTALL_DOCDIR} README.md)
# What only the Debian package holds: cmake --install leaves it out.
filvane_install_gzipped(packaging/debian/changelog ${CMAKE_INSTALL_DOCDIR} changelog.Debian COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME filvane
  COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};filvane;Unspecified;/;${PROJECT_BINARY_DIR};filvane;deb;/")
set(CPACK_PACKAGE_NAME filvane)
set(CPACK_PACKAGE_VENDOR "The filvane authors")
set(CPACK_PACKAGE_CONTACT "The filvane authors <filvane@example.org>" CACHE STRING
  "The package's maintainer, as the Debian changelog names them")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the directory entries that match a file specification")
set(CPACK_PACKAGE_DESCRIPTION "\
filvane prints a fixed-width table of the directory entries that match one
file specification (a wildcard pattern such as *.txt, or a file name), as
the MS-DOS utility it comes from did: name, size, time and date of last
modification, kind (file, directory or volume label) and four Y/N flags
(read-only, hidden, system, archive), then the total of the sizes.
Hidden entries, directories and the file system's label are listed too.
Scripts read a line from its end: the flags are its last four words, the
kind the fifth from last; the name fills the 12 columns after two blanks.
A date from 2000 on and a size of nine digits or more move the fields
after them to the right, so fixed columns hold only for older dates.")
set(CPACK_STRIP_FILES ON)
# A stripped program loses the compilers' .comment notes too, as dh_strip does it.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/filvane\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${FILVANE_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
