# Assembles the music disk's menu with pasmo (XM2TARV_PASMO) at menu_origin
# and turns it into menu_image.cpp, whose path it leaves in menu_image.
set(menu_origin 24576)  # #6000: the disk's code block starts here
set(menu_image ${CMAKE_CURRENT_BINARY_DIR}/menu_image.cpp)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/menu.bin ${CMAKE_CURRENT_BINARY_DIR}/menu.sym
  COMMAND ${XM2TARV_PASMO} -I ${CMAKE_CURRENT_SOURCE_DIR}/engine --equ menu_org=${menu_origin}
          --bin ${CMAKE_CURRENT_SOURCE_DIR}/cmake/menu_at.asm
          ${CMAKE_CURRENT_BINARY_DIR}/menu.bin ${CMAKE_CURRENT_BINARY_DIR}/menu.sym
  DEPENDS engine/menu.asm cmake/menu_at.asm VERBATIM)
add_custom_command(OUTPUT ${menu_image}
  COMMAND ${CMAKE_COMMAND} -DBINARY=${CMAKE_CURRENT_BINARY_DIR}/menu.bin -DSYMBOLS=${CMAKE_CURRENT_BINARY_DIR}/menu.sym
          -DORIGIN=${menu_origin} -DOUTPUT=${menu_image} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_menu.cmake
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/menu.bin ${CMAKE_CURRENT_BINARY_DIR}/menu.sym cmake/embed_menu.cmake
          cmake/player_symbols.cmake VERBATIM)
