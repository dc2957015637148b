# The player for C programs built with SDCC as a module the linker places:
# xm2tarv_module.s, written by the build's tool xm2tarv_player_kit
# (tools/player_kit.cpp) from the player as pasmo assembled it (player.cmake),
# with engine/player.cpp's relocation, into the build's sdcc/ folder, which
# the packages install beside xm2tarv.h. The tool first holds player.asm's
# opening comment to the player, and stops the build on a figure that
# differs. Making the module needs no SDCC; the tests that link C with it
# need Debian's sdcc.
#
# The tool runs where the build does: a cross build makes it as a project of
# its own (tools/CMakeLists.txt) with that machine's compiler, which
# XM2TARV_HOST_CXX may name (else CMake finds it as for any build).
set(xm2tarv_sdcc_dir ${CMAKE_CURRENT_BINARY_DIR}/sdcc)
set(xm2tarv_sdcc_module ${xm2tarv_sdcc_dir}/xm2tarv_module.s)
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(XM2TARV_HOST_CXX "" CACHE FILEPATH "The C++ compiler for the build's own tools in a cross build (empty: found)")
  set(xm2tarv_host_tools_dir ${CMAKE_CURRENT_BINARY_DIR}/host_tools)
  set(xm2tarv_host_tools_args -DCMAKE_BUILD_TYPE=Release -DXM2TARV_PLAYER_IMAGE=${player_image})
  if(XM2TARV_HOST_CXX)
    list(APPEND xm2tarv_host_tools_args -DCMAKE_CXX_COMPILER=${XM2TARV_HOST_CXX})
  endif()
  add_custom_target(xm2tarv_player_image DEPENDS ${player_image})
  ExternalProject_Add(xm2tarv_host_tools
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tools
    BINARY_DIR ${xm2tarv_host_tools_dir}
    CMAKE_ARGS ${xm2tarv_host_tools_args}
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${xm2tarv_host_tools_dir}/xm2tarv_player_kit
    DEPENDS xm2tarv_player_image)
  set(xm2tarv_player_kit_program ${xm2tarv_host_tools_dir}/xm2tarv_player_kit)
  set(xm2tarv_player_kit_depends xm2tarv_host_tools ${xm2tarv_player_kit_program})
else()
  include(tools/player_kit.cmake)
  set(xm2tarv_player_kit_program $<TARGET_FILE:xm2tarv_player_kit>)
  set(xm2tarv_player_kit_depends xm2tarv_player_kit)
endif()
add_custom_command(OUTPUT ${xm2tarv_sdcc_module}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${xm2tarv_sdcc_dir}
  COMMAND ${xm2tarv_player_kit_program} ${CMAKE_CURRENT_SOURCE_DIR}/engine/player.asm ${xm2tarv_sdcc_module}
  DEPENDS ${xm2tarv_player_kit_depends} engine/player.asm
  VERBATIM)
add_custom_target(xm2tarv_sdcc_kit ALL DEPENDS ${xm2tarv_sdcc_module})
