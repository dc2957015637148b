/*
 * Moves the assembled player to another code address and table page, and shortens its stretch list
 * to suit the longest row. The places to patch are found once, by comparing the image with copies
 * assembled slightly moved. A difference the move does not explain marks the result unsound, and
 * placing the code then gives no bytes. The workspace size and the patched code must be asked for
 * with the same longest row, or they disagree on the list's length.
 */
#include "engine/engine.h"

#include "engine/player_image.h"

namespace {

// What tarv_plan_rows writes for a row of `windows` (0: 65536): a word for
// each further stretch and the end, as player.asm's tarv_stretch_words.
unsigned stretch_words_for(std::uint16_t windows) {
    // The mask wraps 0 to 65534, which gives 511 + 1 = 512 words; 129 windows take 1 word and 130
    // take 2.
    return ((static_cast<unsigned>(windows) - 2u) & 0xFFFFu) / 128u + 1u;
}

unsigned word_at(const std::uint8_t* bytes, std::size_t at) {
    return bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8u;
}

relocations find_relocations(const assembled_player& player) {
    relocations found;
    for (std::size_t at = 0; at < player.size; ++at) {
        if (player.workspace_moved[at] == player.bytes[at]) continue;
        found.sound = found.sound && player.workspace_moved[at] == static_cast<std::uint8_t>(player.bytes[at] + 1);
        found.workspace_pages.push_back(at);
    }
    for (std::size_t at = 0; at < player.size; ++at) {
        if (player.code_moved[at] == player.bytes[at]) continue;
        // The bound is tested first, so a difference in the last byte is unsound and nothing past
        // the image is read.
        found.sound = found.sound && at + 1 < player.size &&
                      word_at(player.code_moved, at) == ((word_at(player.bytes, at) + 1) & 0xFFFFu);
        found.code_words.push_back(at++);  // the high byte may carry; it is part of the word
    }
    for (std::size_t at = 0; at < player.size; ++at) {
        if (player.stretches_moved[at] == player.bytes[at]) continue;
        found.sound = found.sound && at + 1 < player.size &&
                      word_at(player.stretches_moved, at) == ((word_at(player.bytes, at) - 2) & 0xFFFFu);
        found.stretch_words.push_back(at++);
    }
    // Patches count back from the longest list, so an image assembled with another length is
    // refused.
    found.sound = found.sound && player.stretch_words == stretch_words_for(0);
    return found;
}

}  // namespace

const relocations& player_relocations() {
    static const relocations found = find_relocations(player_as_assembled());
    return found;
}

std::size_t player_size() {
    return player_as_assembled().size;
}

std::size_t player_workspace_size(std::uint16_t longest_row) {
    const assembled_player& player = player_as_assembled();
    // For a longest row of 130 windows, 2 * (512 - 2) = 1020 bytes are saved.
    return player.workspace_size - 2u * (player.stretch_words - stretch_words_for(longest_row));
}

std::uint16_t player_entry_offset(player_entry entry) {
    const assembled_player& player = player_as_assembled();
    // The enumerator's value is the index, so its order must match the entries array.
    return static_cast<std::uint16_t>(player.entries[static_cast<int>(entry)] - player.origin);
}

std::vector<std::uint8_t> player_code_at(const player_placement& placement) {
    const assembled_player& player = player_as_assembled();
    const relocations& moves = player_relocations();
    if (!moves.sound || (placement.workspace & 0xFF) != 0) return {};
    std::vector<std::uint8_t> code(player.bytes, player.bytes + player.size);
    // A move down wraps, and the mask below undoes it: #8123 + #FF00 is kept as #8023.
    const unsigned code_delta = static_cast<unsigned>(placement.code - player.origin);
    const unsigned page_delta = static_cast<unsigned>((placement.workspace - player.workspace) >> 8);
    for (const std::size_t at : moves.code_words) {
        const unsigned word = (word_at(code.data(), at) + code_delta) & 0xFFFFu;
        code[at] = static_cast<std::uint8_t>(word & 0xFF);
        code[at + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    for (const std::size_t at : moves.workspace_pages) code[at] = static_cast<std::uint8_t>(code[at] + page_delta);
    const unsigned list_delta = 2u * (stretch_words_for(placement.longest_row) - player.stretch_words);
    for (const std::size_t at : moves.stretch_words) {
        // Read from the patched copy, so a page move already made to the high byte is kept.
        const unsigned word = (word_at(code.data(), at) + list_delta) & 0xFFFFu;
        code[at] = static_cast<std::uint8_t>(word & 0xFF);
        code[at + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    return code;
}
