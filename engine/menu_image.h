// The disk's menu as the build assembled it (menu_image.cpp and
// menu_joystick_image.cpp, made from engine/menu.asm) at its one address,
// with the addresses its writer needs.
#pragma once

#include <cstddef>
#include <cstdint>

struct assembled_menu {
    const std::uint8_t* bytes;  // to be loaded at `origin`
    std::size_t size;           // menu_data is origin + size: the disk's data follows
    std::uint16_t origin;
    std::uint16_t start;        // menu_start: the menu, which never returns
    std::uint16_t bank;         // menu_bank: the bank menu_pager pages in
    std::uint16_t pager;        // menu_pager, for a loader in BASIC
    std::uint16_t data;         // menu_data
    std::uint16_t wait;         // menu_wait: where it waits for a key
};

// SPACE or ENTER comes back to the menu; in the joystick's, the Kempston
// joystick too (menu_joystick set).
const assembled_menu& menu_as_assembled();
const assembled_menu& joystick_menu_as_assembled();
inline const assembled_menu& menu_as_assembled(bool joystick) {
    return joystick ? joystick_menu_as_assembled() : menu_as_assembled();
}
