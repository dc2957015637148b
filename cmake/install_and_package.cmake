# `cmake --install` puts the programs in bin/, their manual pages in
# share/man/man1/ (gzipped where gzip is at hand), the copyright and
# changelog in share/doc/xm2tarv/, and the kit for programs of one's own in
# share/xm2tarv/: the player's source, the C header, two example programs
# and, when XM2TARV_WEB_PAGE names a built page (build-web/xm2tarv.html),
# the page. On Windows all of it, the README, the licence and the manuals as
# plain text go into one folder.
# `cpack -G DEB` and `cpack -G TGZ` package that tree under /usr; a Windows
# build packs `xm2tarv-<version>-win64.zip`. Debian links programs against
# the shared C and C++ libraries, so the packages are made from a dynamic
# build (the `package` preset, XM2TARV_STATIC=OFF): the .deb then depends on
# them, and lintian does not flag a static binary.
include(GNUInstallDirs)
set(XM2TARV_WEB_PAGE "" CACHE FILEPATH "The built page (build-web/xm2tarv.html) to install with the kit, if any")
set(xm2tarv_kit engine/player.asm engine/xm2tarv.h examples/play_song.asm examples/play_song.c)
if(XM2TARV_WEB_PAGE)
  if(NOT EXISTS ${XM2TARV_WEB_PAGE})
    message(FATAL_ERROR "XM2TARV_WEB_PAGE names ${XM2TARV_WEB_PAGE}, which does not exist: build it first (cmake --preset web)")
  endif()
  list(APPEND xm2tarv_kit ${XM2TARV_WEB_PAGE})
endif()
set(xm2tarv_programs xm2tarv xm2tarv-preview)
set(xm2tarv_manuals xm2tarv xm2tarv-preview)
if(XM2TARV_TAP)
  list(APPEND xm2tarv_programs xm2tarv-tap)
  list(APPEND xm2tarv_manuals xm2tarv-tap)
endif()

if(WIN32)
  install(TARGETS ${xm2tarv_programs} RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION . RENAME README.txt)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES ${xm2tarv_kit} DESTINATION .)
  # The manual pages as plain text, for a system without man.
  find_program(XM2TARV_GROFF groff)
  if(NOT XM2TARV_GROFF)
    message(FATAL_ERROR "The Windows package needs groff to turn the manual pages into text (Debian: groff-base)")
  endif()
  foreach(page ${xm2tarv_manuals})
    set(text ${CMAKE_CURRENT_BINARY_DIR}/${page}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${XM2TARV_GROFF} -man -Tascii -P-c -P-b -P-u ${CMAKE_CURRENT_SOURCE_DIR}/doc/${page}.1 > ${text}
      DEPENDS doc/${page}.1 VERBATIM)
    list(APPEND xm2tarv_manual_texts ${text})
  endforeach()
  add_custom_target(xm2tarv_manual_texts ALL DEPENDS ${xm2tarv_manual_texts})
  install(FILES ${xm2tarv_manual_texts} DESTINATION .)
else()
  install(TARGETS ${xm2tarv_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The kit, for a program of one's own: include the song beside the player.
  install(FILES ${xm2tarv_kit} DESTINATION ${CMAKE_INSTALL_DATADIR}/xm2tarv)
  find_program(XM2TARV_GZIP gzip)
  if(XM2TARV_GZIP)
    # -n keeps the name and time out, so the same sources give the same package.
    foreach(page ${xm2tarv_manuals})
      set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz)
      add_custom_command(OUTPUT ${gzipped}
        COMMAND ${XM2TARV_GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/doc/${page}.1 > ${gzipped}
        DEPENDS doc/${page}.1 VERBATIM)
      list(APPEND xm2tarv_gzipped_docs ${gzipped})
      install(FILES ${gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${changelog}
      COMMAND ${XM2TARV_GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${changelog}
      DEPENDS packaging/changelog VERBATIM)
    add_custom_target(xm2tarv_gzipped_docs ALL DEPENDS ${xm2tarv_gzipped_docs} ${changelog})
    install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    foreach(page ${xm2tarv_manuals})
      install(FILES doc/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    install(FILES packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()

set(CPACK_PACKAGE_NAME xm2tarv)
set(CPACK_PACKAGE_VENDOR "the xm2tarv developers")
set(CPACK_PACKAGE_CONTACT "the xm2tarv developers <xm2tarv@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert XM modules into assembler data for a two-channel music engine")
set(CPACK_PACKAGE_DESCRIPTION
    "xm2tarv turns a song written in an XM tracker under a small two-channel one-bit playback engine's conventions into assembler source: a tempo word, an order list of eight-row block pairs and the distinct blocks, to assemble together with the engine. xm2tarv-preview renders the song to a WAV file as a ZX Spectrum 48K, 128K (+2), +2A/+3 or Pentagon plays it, or in the engine's own units, and reports what the engine will not play. xm2tarv-tap writes the song with xm2tarv's own player as a tape or snapshot that plays it on the ZX Spectrum 48K, 128K (+2), +2A/+3 or Pentagon.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "xm2tarv-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # CPack puts the summary first; the paragraph follows in lines of Debian's width.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "xm2tarv turns a song written in an XM tracker under a small two-channel\n"
      "one-bit playback engine's conventions into assembler source: a tempo word,\n"
      "an order list of eight-row block pairs and the distinct blocks, to assemble\n"
      "together with the engine. xm2tarv-preview renders the song to a WAV file\n"
      "as a ZX Spectrum 48K, 128K (+2), +2A/+3 or Pentagon plays it, or in the\n"
      "engine's own units, and reports what the engine will not play.\n"
      "xm2tarv-tap writes the song with xm2tarv's own player as a tape or\n"
      "snapshot that plays it on the ZX Spectrum 48K, 128K (+2), +2A/+3 or\n"
      "Pentagon.")
  string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
