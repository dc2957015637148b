#include "engine/engine.h"

#include "engine/player_image.h"

namespace {

// What moves with the player. The source refers to its own code only by whole
// 16-bit addresses, and to its tables by addresses and page numbers whose low
// byte is fixed (the tables start on a page): so every byte that differs when
// the code moves one byte on starts a code address, and every byte that
// differs when the tables move a page on is a table page.
struct relocations {
    std::vector<std::size_t> code_words;
    std::vector<std::size_t> workspace_pages;
    bool sound = true;  // every difference is one the rule above explains
};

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
        found.sound = found.sound && at + 1 < player.size &&
                      word_at(player.code_moved, at) == ((word_at(player.bytes, at) + 1) & 0xFFFFu);
        found.code_words.push_back(at++);  // the high byte may carry; it is part of the word
    }
    return found;
}

const relocations& player_relocations() {
    static const relocations found = find_relocations(player_as_assembled());
    return found;
}

}  // namespace

std::size_t player_size() {
    return player_as_assembled().size;
}

std::size_t player_workspace_size() {
    return player_as_assembled().workspace_size;
}

std::uint16_t player_entry_offset(player_entry entry) {
    const assembled_player& player = player_as_assembled();
    return static_cast<std::uint16_t>(player.entries[static_cast<int>(entry)] - player.origin);
}

std::vector<std::uint8_t> player_code_at(const player_placement& placement) {
    const assembled_player& player = player_as_assembled();
    const relocations& moves = player_relocations();
    if (!moves.sound || (placement.workspace & 0xFF) != 0) return {};
    std::vector<std::uint8_t> code(player.bytes, player.bytes + player.size);
    const unsigned code_delta = static_cast<unsigned>(placement.code - player.origin);
    const unsigned page_delta = static_cast<unsigned>((placement.workspace - player.workspace) >> 8);
    for (const std::size_t at : moves.code_words) {
        const unsigned word = (word_at(code.data(), at) + code_delta) & 0xFFFFu;
        code[at] = static_cast<std::uint8_t>(word & 0xFF);
        code[at + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    for (const std::size_t at : moves.workspace_pages) code[at] = static_cast<std::uint8_t>(code[at] + page_delta);
    return code;
}
