# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack on the installed tree before it is packed: Debian keeps manual pages and
# changelogs compressed, without a time stamp so that the package is the same every time; and
# README.Debian is added.
file(GLOB_RECURSE plain "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/nimbrel/changelog")
if(NOT plain)
  message(FATAL_ERROR "no manual page or changelog below ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(file IN LISTS plain)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
file(COPY "${CPACK_NIMBREL_README_DEBIAN}"
     DESTINATION "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/nimbrel"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
