# xm2tarv_player_kit (player_kit.cpp), the build's own tool for the C kit:
# made from the engine's sources it asks (the player's relocation, its
# timing, the C calls' loads) and the assembled player, player_image.cpp
# (${player_image}). Included by the project's build, and by tools/'s own
# project when a cross build makes the tool for the machine it runs on.
set(xm2tarv_player_kit_root ${CMAKE_CURRENT_LIST_DIR}/..)
add_executable(xm2tarv_player_kit
  ${xm2tarv_player_kit_root}/tools/player_kit.cpp
  ${xm2tarv_player_kit_root}/tools/player_header.cpp
  ${xm2tarv_player_kit_root}/tools/stated_figures.cpp
  ${xm2tarv_player_kit_root}/engine/player.cpp
  ${xm2tarv_player_kit_root}/engine/player_timing.cpp
  ${xm2tarv_player_kit_root}/engine/c_calls.cpp
  ${xm2tarv_player_kit_root}/engine/sdcc_module.cpp
  ${player_image})
target_include_directories(xm2tarv_player_kit PRIVATE ${xm2tarv_player_kit_root})
if(TARGET xm2tarv_warnings)
  target_link_libraries(xm2tarv_player_kit PRIVATE xm2tarv_warnings)
endif()
