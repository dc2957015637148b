// The player as the build assembled it (player_image.cpp, made from
// engine/player.asm): the same source at its usual place and at two moved
// ones, for engine/player.cpp to move it anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct assembled_player {
    const std::uint8_t* bytes;            // at `origin`, tables at `workspace`
    const std::uint8_t* code_moved;       // at origin + 1, tables at `workspace`
    const std::uint8_t* workspace_moved;  // at `origin`, tables at workspace + 256
    const std::uint8_t* stretches_moved;  // as `bytes`, the stretch list a word shorter
    std::size_t size;
    std::uint16_t origin;
    std::uint16_t workspace;
    std::uint16_t workspace_size;         // the tables' bytes, the stretch list the longest
    std::uint16_t stretch_words;          // that list's words
    std::uint16_t entries[4];             // play, play_loop, play_with, play_with_stops, as assembled
};

const assembled_player& player_as_assembled();

// What moves with the player. The source refers to its own code only by whole
// 16-bit addresses, and to its tables by addresses and page numbers whose low
// byte is fixed (the tables start on a page): so every byte that differs when
// the code moves one byte on starts a code address, and every byte that
// differs when the tables move a page on is a table page.
// The hit's list follows the stretch list, so the words that name it are
// those that differ when the list is a word shorter.
struct relocations {
    std::vector<std::size_t> code_words;
    std::vector<std::size_t> workspace_pages;
    std::vector<std::size_t> stretch_words;
    bool sound = true;  // every difference is one the rules above explain
};

// The player's, found once (engine/player.cpp).
const relocations& player_relocations();
