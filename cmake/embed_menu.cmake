# Turns the assembled menu into C++: its bytes and the addresses the disk's
# writer needs, read from pasmo's symbol list.
# -DBINARY=menu.bin -DSYMBOLS=menu.sym -DORIGIN=24576 -DFUNCTION=menu_as_assembled -DOUTPUT=menu_image.cpp
include(${CMAKE_CURRENT_LIST_DIR}/player_symbols.cmake)
bytes_of(${BINARY} bytes)
set(menu_symbol_names menu_start menu_bank menu_pager menu_data menu_wait)
read_player_symbols(${SYMBOLS} ${menu_symbol_names})
file(WRITE ${OUTPUT}.new
"// Made from engine/menu.asm by the build; not to be edited.
#include \"engine/menu_image.h\"

namespace {
const std::uint8_t menu_bytes[] = {
    ${bytes}
};
}  // namespace

const assembled_menu& ${FUNCTION}() {
    static const assembled_menu menu{menu_bytes, sizeof menu_bytes, ${ORIGIN}, 0x${address_menu_start},
                                     0x${address_menu_bank}, 0x${address_menu_pager}, 0x${address_menu_data},
                                     0x${address_menu_wait}};
    return menu;
}
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
