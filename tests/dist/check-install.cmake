# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=... -DDATADIR=... -DMANDIR=... -DUNITDIR=...
#       -P check-install.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail text)
  list(APPEND failures "${text}")
endmacro()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

set(apps "${PREFIX}/${DATADIR}/applications")
set(icons "${PREFIX}/${DATADIR}/icons/hicolor")
set(man1 "${PREFIX}/${MANDIR}/man1")
foreach(f "${PREFIX}/${BINDIR}/nimbrel" "${PREFIX}/${BINDIR}/nimbrel-server"
          "${apps}/nimbrel.desktop" "${icons}/48x48/apps/nimbrel.png"
          "${icons}/scalable/apps/nimbrel.svg" "${man1}/nimbrel.1" "${man1}/nimbrel-server.1"
          "${PREFIX}/${UNITDIR}/nimbrel-server.service" "${PREFIX}/${UNITDIR}/nimbrel-server.socket"
          "${PREFIX}/${DATADIR}/metainfo/io.github.nimbrel.Nimbrel.metainfo.xml"
          "${PREFIX}/${DATADIR}/nimbrel-server/image-sources.conf")
  if(NOT EXISTS "${f}")
    fail("missing: ${f}")
  endif()
endforeach()

# A PNG's IHDR holds width and height as big-endian 32-bit numbers at offset 16; a theme
# folder named 48x48 must hold a 48 x 48 picture or the desktop scales it.
if(EXISTS "${icons}/48x48/apps/nimbrel.png")
  file(READ "${icons}/48x48/apps/nimbrel.png" ihdr OFFSET 16 LIMIT 8 HEX)
  if(NOT ihdr STREQUAL "0000003000000030")
    fail("48x48/apps/nimbrel.png is not 48 x 48 (IHDR ${ihdr})")
  endif()
endif()
if(EXISTS "${icons}/scalable/apps/nimbrel.svg")
  file(READ "${icons}/scalable/apps/nimbrel.svg" svg)
  if(NOT svg MATCHES "<svg[ \t\r\n]")
    fail("scalable/apps/nimbrel.svg holds no <svg> element")
  endif()
endif()

# The user unit starts the server of this install, not one found elsewhere.
if(EXISTS "${PREFIX}/${UNITDIR}/nimbrel-server.service")
  file(STRINGS "${PREFIX}/${UNITDIR}/nimbrel-server.service" exec REGEX "^ExecStart=")
  string(FIND "${exec}" "ExecStart=${PREFIX}/${BINDIR}/nimbrel-server " at)
  if(NOT at EQUAL 0)
    fail("the user unit does not start ${PREFIX}/${BINDIR}/nimbrel-server: ${exec}")
  endif()
endif()

if(EXISTS "${apps}/nimbrel.desktop")
  execute_process(COMMAND desktop-file-validate "${apps}/nimbrel.desktop"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    fail("desktop-file-validate (${rc}): ${out}${err}")
  endif()
  # The launcher must start the installed program and find the installed icon by name.
  file(STRINGS "${apps}/nimbrel.desktop" exec REGEX "^Exec=")
  file(STRINGS "${apps}/nimbrel.desktop" icon REGEX "^Icon=")
  string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec}")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  if(NOT EXISTS "${PREFIX}/${BINDIR}/${exec}")
    fail("desktop entry runs '${exec}', which is not installed in ${BINDIR}")
  endif()
  if(NOT EXISTS "${icons}/48x48/apps/${icon}.png" OR NOT EXISTS "${icons}/scalable/apps/${icon}.svg")
    fail("desktop entry names icon '${icon}', which is not installed in the hicolor theme")
  endif()
endif()

foreach(page nimbrel nimbrel-server)
  set(file "${man1}/${page}.1")
  if(NOT EXISTS "${file}")
    continue()
  endif()
  execute_process(COMMAND groff -man -Tutf8 -ww "${file}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    fail("groff on ${page}.1 (${rc}): ${err}")
  endif()
  execute_process(COMMAND man --warnings -P cat -l "${file}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    fail("man -l ${page}.1 (${rc}): ${err}")
  endif()
  if(NOT out MATCHES "NAME.*SYNOPSIS.*DESCRIPTION.*OPTIONS")
    fail("man -l ${page}.1 lacks the NAME, SYNOPSIS, DESCRIPTION or OPTIONS section")
  endif()

  # Every long option the program's own help lists must be described in its page.
  execute_process(COMMAND "${PREFIX}/${BINDIR}/${page}" --help
                  RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail("${page} --help (${rc}): ${err}")
    continue()
  endif()
  file(READ "${file}" roff)
  string(REGEX MATCHALL "--[a-z][a-z-]*" options "${help}")
  list(REMOVE_DUPLICATES options)
  if(options STREQUAL "")
    fail("${page} --help lists no option")
  endif()
  foreach(option IN LISTS options)
    string(REPLACE "-" "\\-" escaped "${option}")
    string(FIND "${roff}" "${escaped}" at)
    if(at EQUAL -1)
      fail("${page}.1 does not describe ${option}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "install check failed:\n  ${text}")
endif()
message(STATUS "install layout under ${PREFIX} is complete")
