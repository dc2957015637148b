# What the build reads of pasmo's outputs, for the player and the menu alike.

# Sets `variable` to a binary's bytes as C array items, sixteen a line, or
# stops the build when the file is empty.
function(bytes_of file variable)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "The assembled file ${file} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  set(${variable} "${bytes}" PARENT_SCOPE)
endfunction()

# Reads the player's addresses from pasmo's symbol list: for each name, sets
# address_<name> to its value as hex digits (no prefix), or stops the build.
function(read_player_symbols symbols)
  file(STRINGS ${symbols} lines)
  foreach(name ${ARGN})
    set(value "")
    foreach(line ${lines})
      if(line MATCHES "^${name}[ \t]+EQU[ \t]+0*([0-9A-Fa-f]+)H")
        set(value ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(value STREQUAL "")
      message(FATAL_ERROR "The player's symbols in ${symbols} do not give ${name}")
    endif()
    set(address_${name} ${value} PARENT_SCOPE)
  endforeach()
endfunction()
