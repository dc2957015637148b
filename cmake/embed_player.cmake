# Turns the assembled player into C++: its bytes as assembled at the base
# placement, at two moved ones (the code one byte on, the tables a page on)
# and with a stretch list one word shorter, which the tape writer compares to
# move it anywhere and size its list, and the addresses it needs, read from
# the assembler's symbol list.
# It also carries what the build checks against the C++ figures of
# engine/player_timing.h and convert/engine_units.h: the player's symbols
# for its codes and counts, and the T-state column of its loop's window as
# the listing gives it.
# -DBASE=... -DCODE_MOVED=... -DWORKSPACE_MOVED=... -DSTRETCHES_MOVED=... -DSYMBOLS=player.sym
# -DSOURCE=engine/player.asm -DORIGIN=32768 -DWORKSPACE=61440 -DOUTPUT=player_image.cpp
include(${CMAKE_CURRENT_LIST_DIR}/player_symbols.cmake)
bytes_of(${BASE} base_bytes)
bytes_of(${CODE_MOVED} code_moved_bytes)
bytes_of(${WORKSPACE_MOVED} workspace_moved_bytes)
bytes_of(${STRETCHES_MOVED} stretches_moved_bytes)
set(player_symbol_names play play_loop play_with play_with_stops tarv_workspace_size tarv_stretch_words
    tarv_hit_windows tarv_level_high tarv_hit_code tarv_uncontended_start)
read_player_symbols(${SYMBOLS} ${player_symbol_names})
foreach(name ${player_symbol_names})
  set(address_${name} "0x${address_${name}}")
endforeach()
# The loop's window, from tarv_window to its jump back: each instruction's
# T-states from the listing's column, and where each write to the beeper
# (OUT (#FE),A or OUTI) starts.
file(STRINGS ${SOURCE} source)
set(in_window FALSE)
set(window_t_states 0)
set(window_writes "")
foreach(line IN LISTS source)
  if(line MATCHES "^tarv_window:")
    set(in_window TRUE)
  elseif(in_window)
    if(NOT line MATCHES "^[ \t]+([a-z][^;]*[^ ;\t])[ \t]*;[ \t]*([0-9]+)")
      message(FATAL_ERROR "The player's window has a line without its T-states: ${line}")
    endif()
    set(instruction "${CMAKE_MATCH_1}")
    set(t_states ${CMAKE_MATCH_2})
    if(instruction MATCHES "^out \\(#fe\\),a$")
      string(APPEND window_writes "{${window_t_states}, out_n_check_after}, ")
    elseif(instruction MATCHES "^outi$")
      string(APPEND window_writes "{${window_t_states}, outi_check_after}, ")
    endif()
    math(EXPR window_t_states "${window_t_states} + ${t_states}")
    if(instruction MATCHES "^jp nz,tarv_window$")
      set(in_window FALSE)
    endif()
  endif()
endforeach()
if(window_writes STREQUAL "")
  message(FATAL_ERROR "The player's source ${SOURCE} has no window at tarv_window")
endif()
file(WRITE ${OUTPUT}.new
"// Made from engine/player.asm by the build; not to be edited.
#include \"engine/player_image.h\"

#include \"convert/engine_units.h\"
#include \"engine/placement.h\"
#include \"engine/player_timing.h\"

namespace {
const std::uint8_t base_bytes[] = {
    ${base_bytes}
};
const std::uint8_t code_moved_bytes[] = {
    ${code_moved_bytes}
};
const std::uint8_t workspace_moved_bytes[] = {
    ${workspace_moved_bytes}
};
const std::uint8_t stretches_moved_bytes[] = {
    ${stretches_moved_bytes}
};
static_assert(sizeof base_bytes == sizeof code_moved_bytes && sizeof base_bytes == sizeof workspace_moved_bytes &&
                  sizeof base_bytes == sizeof stretches_moved_bytes,
              \"the player is as long wherever it is assembled\");

// The player's own figures, as assembled, against the C++ ones.
static_assert(${address_tarv_hit_windows} == player_hit_windows, \"the hit's windows: tarv_hit_windows\");
static_assert(${address_tarv_level_high} == player_level_high, \"the high level: tarv_level_high\");
static_assert(${address_tarv_hit_code} == hit_marker, \"the hit code: tarv_hit_code\");
static_assert(${address_tarv_uncontended_start} == uncontended_start,
              \"the assembly's checks start uncontended memory where the placement rule does: tarv_uncontended_start\");

// The loop's window as the listing's T-state column has it: its length and
// the I/O check of each of its four writes.
struct listed_write {
    std::uint32_t starts;      // T-states into the window
    std::uint32_t check_after; // the check, from the instruction's start
};
constexpr std::uint32_t listed_window = ${window_t_states};
constexpr listed_write listed_writes[] = {${window_writes}};
constexpr std::uint32_t check_of(std::size_t write) {
    return listed_writes[write].starts + listed_writes[write].check_after;
}
static_assert(sizeof listed_writes / sizeof listed_writes[0] == 4, \"a window writes each channel twice\");
static_assert(listed_window == 2 * t_states_per_tick, \"a window is two ticks\");
static_assert(check_of(1) - check_of(0) == player_second_write_after && check_of(3) - check_of(2) == player_second_write_after,
              \"channel 1's write follows channel 0's by player_second_write_after\");
static_assert(check_of(2) - check_of(1) == player_first_write_after &&
                  listed_window + check_of(0) - check_of(3) == player_first_write_after,
              \"channel 0's next write follows channel 1's by player_first_write_after\");
}  // namespace

const assembled_player& player_as_assembled() {
    static const assembled_player player{base_bytes, code_moved_bytes, workspace_moved_bytes, stretches_moved_bytes,
                                         sizeof base_bytes, ${ORIGIN}, ${WORKSPACE}, ${address_tarv_workspace_size},
                                         ${address_tarv_stretch_words},
                                         {${address_play}, ${address_play_loop}, ${address_play_with},
                                          ${address_play_with_stops}}};
    return player;
}
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
