# The player for C programs built with SDCC as a module the linker places:
# xm2tarv_module.s, made from the player as pasmo assembled it (player.cmake)
# into the build's sdcc/ folder, which the packages install beside
# xm2tarv.h. Making it needs no SDCC; the tests that link C with it need
# Debian's sdcc.
set(xm2tarv_sdcc_dir ${CMAKE_CURRENT_BINARY_DIR}/sdcc)
set(xm2tarv_sdcc_module ${xm2tarv_sdcc_dir}/xm2tarv_module.s)
add_custom_command(OUTPUT ${xm2tarv_sdcc_module}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${xm2tarv_sdcc_dir}
  COMMAND ${CMAKE_COMMAND} -DBASE=${CMAKE_CURRENT_BINARY_DIR}/player_base.bin
          -DCODE_MOVED=${CMAKE_CURRENT_BINARY_DIR}/player_code_moved.bin
          -DWORKSPACE_MOVED=${CMAKE_CURRENT_BINARY_DIR}/player_workspace_moved.bin
          -DSYMBOLS=${CMAKE_CURRENT_BINARY_DIR}/player_base.sym -DORIGIN=${player_origin}
          -DWORKSPACE=${player_workspace} -DMODULE=${xm2tarv_sdcc_module}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/sdcc_player.cmake
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/player_base.bin ${CMAKE_CURRENT_BINARY_DIR}/player_code_moved.bin
          ${CMAKE_CURRENT_BINARY_DIR}/player_workspace_moved.bin cmake/sdcc_player.cmake cmake/player_symbols.cmake
  VERBATIM)
add_custom_target(xm2tarv_sdcc_kit ALL DEPENDS ${xm2tarv_sdcc_module})
