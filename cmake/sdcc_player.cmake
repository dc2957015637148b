# Turns the assembled player into an sdasz80 module for C programs built with
# SDCC, for xm2tarv.h's calls. The module holds the
# player's bytes as pasmo assembled them, with every byte that moves written
# as an expression the linker works out: a code address as tarv_code plus its
# offset, a table page as the high byte of _xm2tarv_workspace plus the page,
# which the C program defines (XM2TARV_WORKSPACE in the header). What moves is
# found as engine/player.cpp finds it: the bytes that differ when the code
# moves one byte on start a code word, those that differ when the tables move
# a page on are pages; anything else stops the build.
# -DBASE=... -DCODE_MOVED=... -DWORKSPACE_MOVED=... -DSYMBOLS=player.sym
# -DORIGIN=32768 -DWORKSPACE=61440 -DMODULE=xm2tarv_module.s
function(bytes_of file variable)
  file(READ ${file} hex HEX)
  string(REGEX MATCHALL "[0-9a-f][0-9a-f]" bytes "${hex}")
  set(${variable} ${bytes} PARENT_SCOPE)
endfunction()
bytes_of(${BASE} base)
bytes_of(${CODE_MOVED} code_moved)
bytes_of(${WORKSPACE_MOVED} workspace_moved)
list(LENGTH base size)
if(size EQUAL 0)
  message(FATAL_ERROR "The assembled player ${BASE} is empty")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/player_symbols.cmake)
read_player_symbols(${SYMBOLS} play play_loop play_with play_with_stops)
foreach(name play play_loop play_with play_with_stops)
  math(EXPR value_${name} "0x${address_${name}}")
endforeach()
math(EXPR offset_play "${value_play} - ${ORIGIN}")
math(EXPR offset_play_loop "${value_play_loop} - ${ORIGIN}")
math(EXPR offset_play_with "${value_play_with} - ${ORIGIN}")
math(EXPR offset_play_with_stops "${value_play_with_stops} - ${ORIGIN}")
math(EXPR workspace_page "${WORKSPACE} >> 8")

function(hex4 value variable)
  math(EXPR text "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${text}" 2 -1 digits)
  string(LENGTH "${digits}" length)
  while(length LESS 4)
    string(PREPEND digits "0")
    math(EXPR length "${length} + 1")
  endwhile()
  set(${variable} "0x${digits}" PARENT_SCOPE)
endfunction()

# The lines of the module's code: plain bytes in .db lines of up to 16, a
# moved word or page on a line of its own, and the C names at the entries.
set(body "")
set(pending "")
set(pending_count 0)
macro(flush_bytes)
  if(pending_count GREATER 0)
    string(APPEND body "        .db ${pending}\n")
    set(pending "")
    set(pending_count 0)
  endif()
endmacro()
set(at 0)
while(at LESS size)
  foreach(entry play play_loop)
    if(at EQUAL offset_${entry})
      flush_bytes()
      string(APPEND body "_xm2tarv_${entry}::\n")
    endif()
  endforeach()
  foreach(entry play_with play_with_stops)
    if(at EQUAL offset_${entry})
      flush_bytes()
      string(APPEND body "tarv_${entry}:\n")
    endif()
  endforeach()
  list(GET base ${at} byte)
  list(GET code_moved ${at} byte_code_moved)
  list(GET workspace_moved ${at} byte_workspace_moved)
  math(EXPR next "${at} + 1")
  if(NOT byte STREQUAL byte_code_moved)
    # A code address: the word here, one on when the code is assembled one on.
    if(next GREATER_EQUAL size)
      message(FATAL_ERROR "The player's byte ${at} moves with the code but starts no word")
    endif()
    list(GET base ${next} high)
    list(GET code_moved ${next} high_code_moved)
    math(EXPR word "0x${high}${byte}")
    math(EXPR word_code_moved "0x${high_code_moved}${byte_code_moved}")
    math(EXPR expected "(${word} + 1) & 0xFFFF")
    if(NOT word_code_moved EQUAL expected OR NOT byte STREQUAL byte_workspace_moved)
      message(FATAL_ERROR "The player's word at ${at} does not move as a code address")
    endif()
    math(EXPR offset "(${word} - ${ORIGIN}) & 0xFFFF")
    hex4(${offset} offset_text)
    flush_bytes()
    string(APPEND body "        .dw tarv_code+${offset_text}\n")
    math(EXPR at "${at} + 2")
  elseif(NOT byte STREQUAL byte_workspace_moved)
    math(EXPR expected "(0x${byte} + 1) & 0xFF")
    math(EXPR got "0x${byte_workspace_moved}")
    if(NOT got EQUAL expected)
      message(FATAL_ERROR "The player's byte at ${at} does not move as a table page")
    endif()
    math(EXPR page_offset "((0x${byte} - ${workspace_page}) & 0xFF) << 8")
    hex4(${page_offset} page_text)
    flush_bytes()
    string(APPEND body "        .db >(_xm2tarv_workspace+${page_text})\n")
    set(at ${next})
  else()
    if(pending_count GREATER 0)
      string(APPEND pending ",")
    endif()
    string(APPEND pending "0x${byte}")
    math(EXPR pending_count "${pending_count} + 1")
    if(pending_count EQUAL 16)
      flush_bytes()
    endif()
    set(at ${next})
  endif()
endwhile()
flush_bytes()

file(WRITE ${MODULE}.new
"; xm2tarv's player for C programs built with SDCC, as an sdasz80 module in
; the code area: made by the build from player.asm as pasmo assembles it; not
; to be edited. The linker works out every address: the code's where the
; module lands, the tables' from _xm2tarv_workspace, which the program
; defines on a 256-byte boundary with XM2TARV_WORKSPACE in xm2tarv.h. It
; takes xm2tarv.h's calls, as xm2tarv-tap's placed player does.
;
;   sdasz80 -o xm2tarv_module.rel xm2tarv_module.s

        .module xm2tarv_module
        .globl _xm2tarv_workspace
        .globl _xm2tarv_play
        .globl _xm2tarv_play_loop
        .globl _xm2tarv_play_with
        .globl _xm2tarv_play_with_stops

        .area _CODE
tarv_code:
${body}
; The calls with their arguments on the stack (__sdcccall(0)): the song's
; word, then the mode, the rows and the keys, a byte each, and for the stops
; the test's address, into the player's HL, A, B, C and DE. The caller takes
; them off again.
_xm2tarv_play_with_stops::
        ld hl,#7
        add hl,sp
        ld e,(hl)
        inc hl
        ld d,(hl)               ; DE = the test
        ld hl,#tarv_play_with_stops
        jr tarv_c_call
_xm2tarv_play_with::
        ld hl,#tarv_play_with
tarv_c_call:
        push hl                 ; the entry, for the RET below
        push de
        ld hl,#6                ; the song's word, past the two pushed and the return
        add hl,sp
        ld e,(hl)
        inc hl
        ld d,(hl)
        inc hl
        ld a,(hl)
        inc hl
        ld b,(hl)
        inc hl
        ld c,(hl)
        ex de,hl
        pop de
        ret
")
file(COPY_FILE ${MODULE}.new ${MODULE} ONLY_IF_DIFFERENT)
file(REMOVE ${MODULE}.new)
