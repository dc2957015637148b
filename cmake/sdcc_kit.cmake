# The player for C programs built with SDCC: xm2tarv.h and the sdasz80 module
# xm2tarv_player.s, made from the player as pasmo assembled it (player.cmake)
# into the build's sdcc/ folder, which the packages install. Making them needs
# no SDCC; the tests that compile C with it need Debian's sdcc.
set(xm2tarv_sdcc_dir ${CMAKE_CURRENT_BINARY_DIR}/sdcc)
set(xm2tarv_sdcc_header ${xm2tarv_sdcc_dir}/xm2tarv.h)
set(xm2tarv_sdcc_module ${xm2tarv_sdcc_dir}/xm2tarv_player.s)
add_custom_command(OUTPUT ${xm2tarv_sdcc_header} ${xm2tarv_sdcc_module}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${xm2tarv_sdcc_dir}
  COMMAND ${CMAKE_COMMAND} -DBASE=${CMAKE_CURRENT_BINARY_DIR}/player_base.bin
          -DCODE_MOVED=${CMAKE_CURRENT_BINARY_DIR}/player_code_moved.bin
          -DWORKSPACE_MOVED=${CMAKE_CURRENT_BINARY_DIR}/player_workspace_moved.bin
          -DSYMBOLS=${CMAKE_CURRENT_BINARY_DIR}/player_base.sym -DORIGIN=${player_origin}
          -DWORKSPACE=${player_workspace} -DHEADER_IN=${CMAKE_CURRENT_SOURCE_DIR}/engine/xm2tarv.h.in
          -DMODULE=${xm2tarv_sdcc_module} -DHEADER=${xm2tarv_sdcc_header}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/sdcc_player.cmake
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/player_base.bin ${CMAKE_CURRENT_BINARY_DIR}/player_code_moved.bin
          ${CMAKE_CURRENT_BINARY_DIR}/player_workspace_moved.bin cmake/sdcc_player.cmake cmake/player_symbols.cmake engine/xm2tarv.h.in
  VERBATIM)
add_custom_target(xm2tarv_sdcc_kit ALL DEPENDS ${xm2tarv_sdcc_header} ${xm2tarv_sdcc_module})
