# Assembles the Spectrum player with pasmo (XM2TARV_PASMO) at its usual place
# and at two moved ones, and with a shorter stretch list, and turns the four
# into player_image.cpp, whose path it leaves in player_image: the tape writer
# moves the player anywhere, and sizes its list, by what changed between them.
set(player_origin 32768)     # #8000
set(player_workspace 61440)  # #F000
set(player_image ${CMAKE_CURRENT_BINARY_DIR}/player_image.cpp)
set(player_variants base code_moved workspace_moved stretches_moved)
set(player_base_equ --equ player_org=${player_origin} --equ player_workspace=${player_workspace})
math(EXPR moved_origin "${player_origin} + 1")
math(EXPR moved_workspace "${player_workspace} + 256")
set(player_code_moved_equ --equ player_org=${moved_origin} --equ player_workspace=${player_workspace})
set(player_workspace_moved_equ --equ player_org=${player_origin} --equ player_workspace=${moved_workspace})
# Rows of 65408 windows, 128 short of the longest: one stretch fewer.
set(player_stretches_moved_equ ${player_base_equ} --equ player_longest_row=65408)
foreach(variant ${player_variants})
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/player_${variant}.bin ${CMAKE_CURRENT_BINARY_DIR}/player_${variant}.sym
    COMMAND ${XM2TARV_PASMO} -I ${CMAKE_CURRENT_SOURCE_DIR}/engine ${player_${variant}_equ}
            --bin ${CMAKE_CURRENT_SOURCE_DIR}/cmake/player_at.asm
            ${CMAKE_CURRENT_BINARY_DIR}/player_${variant}.bin ${CMAKE_CURRENT_BINARY_DIR}/player_${variant}.sym
    DEPENDS engine/player.asm cmake/player_at.asm VERBATIM)
endforeach()
add_custom_command(OUTPUT ${player_image}
  COMMAND ${CMAKE_COMMAND} -DBASE=${CMAKE_CURRENT_BINARY_DIR}/player_base.bin
          -DCODE_MOVED=${CMAKE_CURRENT_BINARY_DIR}/player_code_moved.bin
          -DWORKSPACE_MOVED=${CMAKE_CURRENT_BINARY_DIR}/player_workspace_moved.bin
          -DSTRETCHES_MOVED=${CMAKE_CURRENT_BINARY_DIR}/player_stretches_moved.bin
          -DSYMBOLS=${CMAKE_CURRENT_BINARY_DIR}/player_base.sym -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/engine/player.asm
          -DORIGIN=${player_origin}
          -DWORKSPACE=${player_workspace} -DOUTPUT=${player_image}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_player.cmake
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/player_base.bin ${CMAKE_CURRENT_BINARY_DIR}/player_code_moved.bin
          ${CMAKE_CURRENT_BINARY_DIR}/player_workspace_moved.bin ${CMAKE_CURRENT_BINARY_DIR}/player_stretches_moved.bin
          cmake/embed_player.cmake engine/player.asm VERBATIM)
