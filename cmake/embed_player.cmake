# Turns the assembled player into C++: its bytes as assembled at the base
# placement, at two moved ones (the code one byte on, the tables a page on)
# and with a stretch list one word shorter, which the tape writer compares to
# move it anywhere and size its list, and the addresses it needs, read from
# the assembler's symbol list.
# -DBASE=... -DCODE_MOVED=... -DWORKSPACE_MOVED=... -DSTRETCHES_MOVED=... -DSYMBOLS=player.sym
# -DORIGIN=32768 -DWORKSPACE=61440 -DOUTPUT=player_image.cpp
function(bytes_of file variable)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "The assembled player ${file} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  set(${variable} "${bytes}" PARENT_SCOPE)
endfunction()
bytes_of(${BASE} base_bytes)
bytes_of(${CODE_MOVED} code_moved_bytes)
bytes_of(${WORKSPACE_MOVED} workspace_moved_bytes)
bytes_of(${STRETCHES_MOVED} stretches_moved_bytes)
file(STRINGS ${SYMBOLS} lines)
foreach(name play play_loop play_with play_with_stops tarv_workspace_size tarv_stretch_words)
  set(value "")
  foreach(line ${lines})
    if(line MATCHES "^${name}[ \t]+EQU[ \t]+0*([0-9A-Fa-f]+)H")
      set(value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(value STREQUAL "")
    message(FATAL_ERROR "The player's symbols in ${SYMBOLS} do not give ${name}")
  endif()
  set(address_${name} "0x${value}")
endforeach()
file(WRITE ${OUTPUT}.new
"// Made from engine/player.asm by the build; not to be edited.
#include \"engine/player_image.h\"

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
