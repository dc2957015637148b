# Turns the assembled player into C++: its bytes and the addresses the tape
# writer needs, read from the assembler's symbol list.
# -DBINARY=player.bin -DSYMBOLS=player.sym -DOUTPUT=player_image.cpp
file(READ ${BINARY} hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "The assembled player ${BINARY} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(STRINGS ${SYMBOLS} lines)
foreach(name play workspace)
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
#include \"engine/engine.h\"

namespace {
const std::uint8_t player_bytes[] = {
    ${bytes}
};
}  // namespace

const std::uint8_t* player_code() { return player_bytes; }
std::size_t player_size() { return sizeof player_bytes; }
std::uint16_t player_play_address() { return ${address_play}; }
std::uint16_t player_workspace() { return ${address_workspace}; }
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
