# Assembles the music disk's menu with pasmo (XM2TARV_PASMO) at menu_origin,
# once as it is and once with menu_joystick set (the Kempston joystick comes
# back to the menu too), and turns each into C++ (menu_image.cpp and
# menu_joystick_image.cpp), whose paths it leaves in menu_image.
set(menu_origin 24576)  # #6000: the disk's code block starts here
set(menu_image "")
foreach(variant plain joystick)
  if(variant STREQUAL "joystick")
    set(menu_name menu_joystick)
    set(menu_function joystick_menu_as_assembled)
    set(menu_joystick_value 1)
  else()
    set(menu_name menu)
    set(menu_function menu_as_assembled)
    set(menu_joystick_value 0)
  endif()
  set(menu_out ${CMAKE_CURRENT_BINARY_DIR}/${menu_name})
  add_custom_command(OUTPUT ${menu_out}.bin ${menu_out}.sym
    COMMAND ${XM2TARV_PASMO} -I ${CMAKE_CURRENT_SOURCE_DIR}/engine --equ menu_org=${menu_origin}
            --equ menu_joystick=${menu_joystick_value}
            --bin ${CMAKE_CURRENT_SOURCE_DIR}/cmake/menu_at.asm ${menu_out}.bin ${menu_out}.sym
    DEPENDS engine/menu.asm cmake/menu_at.asm VERBATIM)
  add_custom_command(OUTPUT ${menu_out}_image.cpp
    COMMAND ${CMAKE_COMMAND} -DBINARY=${menu_out}.bin -DSYMBOLS=${menu_out}.sym -DORIGIN=${menu_origin}
            -DFUNCTION=${menu_function} -DOUTPUT=${menu_out}_image.cpp -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_menu.cmake
    DEPENDS ${menu_out}.bin ${menu_out}.sym cmake/embed_menu.cmake cmake/player_symbols.cmake VERBATIM)
  list(APPEND menu_image ${menu_out}_image.cpp)
endforeach()
