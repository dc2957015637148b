/*
 * Writes C text for SDCC: a song as two static objects, and the player as an array at a fixed
 * address with four naked functions that jump into it. The player's bytes and the jump targets
 * come from one placement, so they hold only with the array at that address. A placement takes the
 * code address asked for, lets tables_for pick the tables' address, then checks both together; the
 * error text lists code addresses that pass the same check.
 */
#include "engine/engine.h"

#include "engine/c_calls.h"
#include "engine/song_data.h"

#include <cstdio>

namespace {

// "0x%02x" bytes, sixteen a line, each line indented and ended with a comma.
std::string c_bytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char hex[8];
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 16 == 0) text += "    ";
        std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
        text += hex;
        // Eighteen bytes give a line of sixteen and a line of two; a short last line still ends in
        // a newline, and no bytes give an empty text.
        text += i % 16 == 15 || i + 1 == count ? "\n" : " ";
    }
    return text;
}

std::string c_hex(unsigned value) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", value & 0xFFFFu);
    return hex;
}

// Instructions as SDCC's inline assembler takes them here: a space after
// each comma, one line after another in the string.
std::string c_asm_lines(const std::vector<std::string>& instructions) {
    std::string text;
    for (const std::string& instruction : instructions) {
        // The backslash is doubled so that the C text holds an escape inside its string literal,
        // not a real line break.
        if (!text.empty()) text += "\\n ";
        for (const char c : instruction) text += c == ',' ? std::string(", ") : std::string(1, c);
    }
    return text;
}

unsigned word_of(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8;
}

}  // namespace

// Blocks that start below offset 8 have a base word that wraps: for offset 7 it is 0xFFFF, and
// adding 8 under the mask gives 7 again.
std::string song_c_source(const std::vector<std::uint8_t>& song_data, const std::string& name) {
    // The data as placed at 0: the block base word is the blocks' offset less 8.
    const std::size_t blocks_at = (word_of(song_data, song_base_offset) + song_block_bytes) & 0xFFFFu;
    const std::size_t orders = blocks_at - song_orders_offset;
    std::string text = "/* The song " + name + " for xm2tarv.h's player, made by xm2tarv-tap: include it once,\n"
                       "   then xm2tarv_play(&" + name + "). */\n";
    // The blocks come first because the struct's initializer names their array. Its pointer is the
    // array less 8, so block 1, at blocks + 8, is the array's first byte.
    text += "static const unsigned char " + name + "_blocks[] = {\n";
    text += c_bytes(song_data.data() + blocks_at, song_data.size() - blocks_at);
    text += "};\nstatic const struct {\n"
            "    unsigned short tempo;         /* a row lasts 2 x tempo ticks (0: 65536) */\n"
            "    const unsigned char *blocks;  /* block n (1 to 255) at blocks + 8 n */\n"
            "    unsigned char orders[" + std::to_string(orders) + "];   /* each step's two block numbers, then 0 */\n"
            "} " + name + " = {\n    " + c_hex(word_of(song_data, 0)) + ",\n    " + name + "_blocks - 8,\n    {\n";
    text += c_bytes(song_data.data() + song_orders_offset, orders);
    text += "    },\n};\n";
    return text;
}

std::string player_c_source(const player_placement& placement) {
    const std::vector<std::uint8_t> code = player_code_at(placement);
    const auto entry = [&placement](player_entry e) { return c_hex(placement.code + player_entry_offset(e)); };
    std::string text = "/* xm2tarv's player for xm2tarv.h, made by xm2tarv-tap: its code at " + c_hex(placement.code) +
                       ", its tables at " + c_hex(placement.workspace) + " (" +
                       std::to_string(player_workspace_size(placement.longest_row)) +
                       " bytes, for rows up to tempo word " + c_hex(placement.longest_row) + ", 0 the longest). */\n";
    text += "#include \"xm2tarv.h\"\n\n";
    text += "__at(" + c_hex(placement.code) + ") const unsigned char xm2tarv_player[" + std::to_string(code.size()) +
            "] = {\n" + c_bytes(code.data(), code.size()) + "};\n\n";
    // The song is already in HL, so a jump is enough: the return address stays on top of the
    // stack, as if C had called the player directly.
    text += "void xm2tarv_play(const void *song) __z88dk_fastcall __naked {\n"
            "    (void)song;\n    __asm__(\"jp " + entry(player_entry::play) + "\");\n}\n\n";
    text += "void xm2tarv_play_loop(const void *song) __z88dk_fastcall __naked {\n"
            "    (void)song;\n    __asm__(\"jp " + entry(player_entry::play_loop) + "\");\n}\n\n";
    // SDCC's stack holds the song's word, then the mode, the rows and the keys, a byte each.
    const std::string song_to_keys = "ld hl, #" + std::to_string(c_argument_at(c_argument::song)) + "\\n add hl, sp\\n " +
                                     c_asm_lines(c_argument_loads(c_argument::song, c_argument::keys));
    // The shared loads leave the song in DE and HL on the keys' byte. Here EX DE,HL moves the song
    // to where the player takes it. The version with stops needs DE again, so it steps HL on to
    // the test, pushes the song, loads the test's address and pops the song into HL; the pop also
    // brings the return address back to the top before the jump.
    text += "void xm2tarv_play_with(const void *song, unsigned char mode, unsigned char rows, unsigned char keys)\n"
            "    __sdcccall(0) __naked {\n"
            "    (void)song;\n    (void)mode;\n    (void)rows;\n    (void)keys;\n"
            "    __asm__(\"" + song_to_keys + "\\n ex de, hl\\n jp " + entry(player_entry::play_with) + "\");\n}\n\n";
    // The same, and the test's address after them, for DE.
    text += "void xm2tarv_play_with_stops(const void *song, unsigned char mode, unsigned char rows, unsigned char keys,\n"
            "                             void (*test)(void)) __sdcccall(0) __naked {\n"
            "    (void)song;\n    (void)mode;\n    (void)rows;\n    (void)keys;\n    (void)test;\n"
            "    __asm__(\"" + song_to_keys + "\\n inc hl\\n push de\\n " +
            c_asm_lines(c_argument_loads(c_argument::test, c_argument::test)) + "\\n pop hl\\n jp " +
            entry(player_entry::play_with_stops) + "\");\n}\n";
    return text;
}

memory_part player_code_part(unsigned long code) {
    return memory_part{code, static_cast<unsigned long>(player_size()), true, false};
}

memory_part player_tables_part(unsigned long workspace, std::uint16_t longest_row) {
    return memory_part{workspace, static_cast<unsigned long>(player_workspace_size(longest_row)), true, true};
}

std::optional<player_placement> c_player_placement(unsigned long code, std::uint16_t longest_row) {
    const memory_part player = player_code_part(code);
    // Only the size is wanted from the part at 0: the tables' length depends on the longest row,
    // not on their address.
    const unsigned long workspace = tables_for(code, code + player.size, player_tables_part(0, longest_row).size);
    if (!placement_fits({player, player_tables_part(workspace, longest_row)})) return std::nullopt;
    // Narrowed only after the check has passed: cut to 16 bits earlier, an address past 0xFFFF
    // would wrap and look like a low one.
    return player_placement{static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(workspace), longest_row};
}

run_error c_player_error(std::uint16_t longest_row) {
    const std::size_t bytes = player_size() + player_workspace_size(longest_row);
    // The runs are found with c_player_placement itself, so the message and the placement agree on
    // which addresses will do for this longest row.
    const std::vector<address_range> runs = address_runs(uncontended_start, [longest_row](unsigned long code) {
        return c_player_placement(code, longest_row).has_value();
    });
    return placement_refusal("This song's player and its tables need " + std::to_string(bytes) + " bytes", runs,
                             uncontended_start);
}
