#include "engine/engine.h"

#include "engine/c_calls.h"
#include "engine/player_image.h"

#include <cstdio>

namespace {

// "0x%02x" and "0x%04x", as sdasz80 reads them.
std::string hex_byte(unsigned value) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", value & 0xFFu);
    return hex;
}

std::string hex_word(unsigned value) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", value & 0xFFFFu);
    return hex;
}

// An instruction on a line of the module's, with a comment after it if given.
std::string line(const std::string& instruction, const std::string& comment = "") {
    std::string text = "        " + instruction;
    if (!comment.empty()) text += std::string(text.size() < 32 ? 32 - text.size() : 1, ' ') + "; " + comment;
    return text + "\n";
}

// Each instruction on its line, the comment on the last.
std::string lines(const std::vector<std::string>& instructions, const std::string& last_comment = "") {
    std::string text;
    for (std::size_t i = 0; i < instructions.size(); ++i)
        text += line(instructions[i], i + 1 == instructions.size() ? last_comment : "");
    return text;
}

// What a byte of the player is in the module: itself, a code word's low byte
// (the word written as tarv_code plus its offset) or its high byte, or a page
// of the tables (the high byte of _xm2tarv_workspace plus the page).
enum class byte_kind { plain, code_word, code_word_high, workspace_page };

// The label the module puts at each entry: the C name where the call needs no
// shim (the song already in HL), the shim's target otherwise.
struct entry_label {
    player_entry entry;
    const char* label;
};
constexpr entry_label entry_labels[] = {
    {player_entry::play, "_xm2tarv_play::"},
    {player_entry::play_loop, "_xm2tarv_play_loop::"},
    {player_entry::play_with, "tarv_play_with:"},
    {player_entry::play_with_stops, "tarv_play_with_stops:"},
};

// Each byte's kind, or nothing when a moved byte cannot be written as one
// of the linker's expressions (a page inside a code word).
std::vector<byte_kind> kinds_of_bytes(const assembled_player& player, const relocations& moves) {
    std::vector<byte_kind> kinds(player.size, byte_kind::plain);
    for (const std::size_t at : moves.workspace_pages) kinds[at] = byte_kind::workspace_page;
    for (const std::size_t at : moves.code_words) {
        if (kinds[at] != byte_kind::plain || kinds[at + 1] != byte_kind::plain) return {};
        kinds[at] = byte_kind::code_word;
        kinds[at + 1] = byte_kind::code_word_high;
    }
    return kinds;
}

// The player's bytes as the module's lines: plain bytes in .db lines of up
// to 16, a code word or a table page on a line of its own, and the labels at
// the entries; empty when the player does not move soundly.
std::string module_code() {
    const assembled_player& player = player_as_assembled();
    const relocations& moves = player_relocations();
    const std::vector<byte_kind> kinds = moves.sound ? kinds_of_bytes(player, moves) : std::vector<byte_kind>{};
    if (kinds.empty()) return "";
    std::vector<const char*> labels(player.size, nullptr);
    for (const entry_label& entry : entry_labels) {
        const std::uint16_t at = player_entry_offset(entry.entry);
        if (at >= player.size || kinds[at] == byte_kind::code_word_high) return "";
        labels[at] = entry.label;
    }
    std::string text;
    std::string pending;  // plain bytes not yet on a line, `pending_bytes` of them
    std::size_t pending_bytes = 0;
    const auto flush = [&text, &pending, &pending_bytes] {
        if (pending_bytes > 0) text += line(".db " + pending);
        pending.clear();
        pending_bytes = 0;
    };
    const unsigned workspace_page = player.workspace >> 8u;
    for (std::size_t at = 0; at < player.size; ++at) {
        if (labels[at] != nullptr) {
            flush();
            text += std::string(labels[at]) + "\n";
        }
        const unsigned byte = player.bytes[at];
        if (kinds[at] == byte_kind::code_word) {
            flush();
            const unsigned word = byte | static_cast<unsigned>(player.bytes[at + 1]) << 8u;
            text += line(".dw tarv_code+" + hex_word(word - player.origin));
            ++at;
        } else if (kinds[at] == byte_kind::workspace_page) {
            flush();
            text += line(".db >(_xm2tarv_workspace+" + hex_word(((byte - workspace_page) & 0xFFu) << 8u) + ")");
        } else {
            pending += (pending_bytes == 0 ? "" : ",") + hex_byte(byte);
            if (++pending_bytes == 16) flush();
        }
    }
    flush();
    return text;
}

// xm2tarv_play_with's and xm2tarv_play_with_stops': their arguments from
// the stack into the player's registers, then on to the entry by a RET (the
// entry pushed first, so that DE is free for the loads). The stops' call
// loads its test into DE and shares the rest.
std::string module_shims() {
    std::string text = "_xm2tarv_play_with_stops::\n";
    text += line("ld hl,#" + std::to_string(c_argument_at(c_argument::test)));
    text += line("add hl,sp");
    text += lines(c_argument_loads(c_argument::test, c_argument::test), "DE = the test");
    text += line("ld hl,#tarv_play_with_stops");
    text += line("jr tarv_c_call");
    text += "_xm2tarv_play_with::\n";
    text += line("ld hl,#tarv_play_with");
    text += "tarv_c_call:\n";
    text += line("push hl", "the entry, for the RET below");
    text += line("push de");
    const unsigned pushed = 4;  // the entry and DE
    text += line("ld hl,#" + std::to_string(c_argument_at(c_argument::song) + pushed),
                 "the song's word, past the two pushed and the return");
    text += line("add hl,sp");
    text += lines(c_argument_loads(c_argument::song, c_argument::keys));
    text += line("ex de,hl");
    text += line("pop de");
    return text + line("ret");
}

}  // namespace

std::string player_module_source() {
    const std::string code = module_code();
    if (code.empty()) return "";
    return "; xm2tarv's player for C programs built with SDCC, as an sdasz80 module in\n"
           "; the code area: made by the build from player.asm as pasmo assembles it; not\n"
           "; to be edited. The linker works out every address: the code's where the\n"
           "; module lands, the tables' from _xm2tarv_workspace, which the program\n"
           "; defines on a 256-byte boundary with XM2TARV_WORKSPACE in xm2tarv.h. It\n"
           "; takes xm2tarv.h's calls, as xm2tarv-tap's placed player does.\n"
           ";\n"
           ";   sdasz80 -o xm2tarv_module.rel xm2tarv_module.s\n"
           "\n"
           "        .module xm2tarv_module\n"
           "        .globl _xm2tarv_workspace\n"
           "        .globl _xm2tarv_play\n"
           "        .globl _xm2tarv_play_loop\n"
           "        .globl _xm2tarv_play_with\n"
           "        .globl _xm2tarv_play_with_stops\n"
           "\n"
           "        .area _CODE\n"
           "tarv_code:\n" +
           code +
           "\n"
           "; The calls with their arguments on the stack (__sdcccall(0)): the song's\n"
           "; word, then the mode, the rows and the keys, a byte each, and for the stops\n"
           "; the test's address, into the player's HL, A, B, C and DE. The caller takes\n"
           "; them off again.\n" +
           module_shims();
}
