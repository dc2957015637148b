// The BASIC session on z80ex: the ROM booted, the lines typed, the tape
// handed to LD-BYTES, and the program watched until it returns.
#include "tests/basic_session.h"

#include "machine_files/machine_file_reader.h"
#include "tests/harness_machine.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace basic_session {

namespace {

using player_harness::key;
using player_harness::machine_core::advance;
using player_harness::machine_core::machine;

using player_harness::machine_core::booted;
using player_harness::machine_core::chord_gap;
using player_harness::machine_core::chord_held;

constexpr std::uint64_t after_line = 50 * player_harness::machine_core::frame_48k;  // the line has run, the prompt is back
constexpr std::uint16_t ld_bytes = 0x0556;        // the ROM's LD-BYTES: A flag, IX address, DE length
constexpr std::uint16_t ramtop_variable = 23730;

const key symbol_shift{7, 1}, enter{6, 0};

// The keys of one character: its key, with SYMBOL SHIFT for " and :.
std::optional<std::vector<key>> chord_of(char c) {
    static const char* const rows[8] = {"\0zxcv", "asdfg", "qwert", "12345", "09876", "poiuy", "\0lkjh", " \0mnb"};
    if (c == '"') return std::vector<key>{symbol_shift, key{5, 0}};
    if (c == ':') return std::vector<key>{symbol_shift, key{0, 1}};
    for (int row = 0; row < 8; ++row) {
        for (int bit = 0; bit < 5; ++bit) {
            if (rows[row][bit] == c && c != '\0') return std::vector<key>{key{row, bit}};
        }
    }
    return std::nullopt;
}

// Presses the line's keys one after another from `at`, then ENTER; the time after.
std::uint64_t type_line(machine& m, const std::string& line, std::uint64_t at) {
    std::vector<std::vector<key>> chords;
    for (const char c : line) {
        const std::optional<std::vector<key>> chord = chord_of(c);
        if (chord) chords.push_back(*chord);
    }
    chords.push_back({enter});
    return player_harness::machine_core::type_chords(m, chords, at) + chord_held + chord_gap;
}

// The word at `address`, in the paged bank above #C000 (the stack lies there).
std::uint16_t word_at(machine& m, unsigned address) {
    using player_harness::machine_core::byte_at;
    return static_cast<std::uint16_t>(byte_at(m, static_cast<Z80EX_WORD>(address & 0xFFFF)) |
                                      byte_at(m, static_cast<Z80EX_WORD>((address + 1) & 0xFFFF)) << 8);
}

// LD-BYTES as the ROM would end it with the next block read: the block's
// bytes at IX (up to DE of them) when its flag is A's, carry set, and back
// to the caller.
void load_block(machine& m, std::vector<machine_files::tape_block>& blocks) {
    Z80EX_CONTEXT* cpu = m.cpu;
    const std::uint16_t af = z80ex_get_reg(cpu, regAF);
    bool loaded = false;
    if (!blocks.empty()) {
        const machine_files::tape_block block = blocks.front();
        blocks.erase(blocks.begin());
        const std::uint16_t ix = z80ex_get_reg(cpu, regIX);
        const std::size_t wanted = z80ex_get_reg(cpu, regDE);
        if (block.flag == af >> 8 && block.data.size() >= wanted) {
            for (std::size_t i = 0; i < wanted; ++i) {
                player_harness::machine_core::byte_at(m, static_cast<Z80EX_WORD>((ix + i) & 0xFFFF)) = block.data[i];
            }
            z80ex_set_reg(cpu, regIX, static_cast<Z80EX_WORD>(ix + wanted));
            z80ex_set_reg(cpu, regDE, 0);
            loaded = true;
        }
    }
    z80ex_set_reg(cpu, regAF, static_cast<Z80EX_WORD>(loaded ? (af | 0x01) : (af & ~0x01)));
    const std::uint16_t sp = z80ex_get_reg(cpu, regSP);
    z80ex_set_reg(cpu, regPC, word_at(m, sp));
    z80ex_set_reg(cpu, regSP, static_cast<Z80EX_WORD>(sp + 2));
}

// The screen's 24 lines of 32 characters, each cell matched against the
// font the CHARS variable points to (space to the copyright sign).
std::vector<std::string> screen_lines(machine& m) {
    constexpr unsigned chars_variable = 23606, first_char = 32, last_char = 127;
    const unsigned font = word_at(m, chars_variable) + 8 * first_char;
    std::vector<std::string> lines;
    for (unsigned row = 0; row < 24; ++row) {
        std::string line;
        for (unsigned column = 0; column < 32; ++column) {
            const unsigned cell = 0x4000 + (row & 0x18) * 256 + (row & 7) * 32 + column;
            char shown = '?';
            for (unsigned c = first_char; c <= last_char && shown == '?'; ++c) {
                bool same = true;
                for (unsigned pixel_row = 0; pixel_row < 8 && same; ++pixel_row) {
                    same = m.memory[cell + 256 * pixel_row] == m.memory[(font + 8 * (c - first_char) + pixel_row) & 0xFFFF];
                }
                if (same) shown = static_cast<char>(c);
            }
            line += shown;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

outcome run(const session& what) {
    auto m = std::make_unique<machine>();
    std::copy(what.rom.begin(), what.rom.begin() + static_cast<long>(std::min<std::size_t>(what.rom.size(), 0x4000)),
              m->memory.begin());
    m->frame_interrupts = true;
    if (what.memory != session::paging::none) {
        player_harness::machine_core::fit_banks(*m, {});
        m->paging_locked = what.memory == session::paging::locked;
    }
    Z80EX_CONTEXT* cpu = player_harness::machine_core::create_cpu(*m);
    std::vector<machine_files::tape_block> blocks = machine_files::read_tape_blocks(what.tape).value_or(
        std::vector<machine_files::tape_block>{});
    outcome result;
    std::uint64_t at = booted;
    std::uint16_t entry_sp = 0, return_to = 0;
    std::uint64_t entered_at = 0;
    std::size_t writes_before = 0;
    for (std::size_t s = 0; s < what.steps.size(); ++s) {
        const step& doing = what.steps[s];
        const bool last = s + 1 == what.steps.size();
        while (m->now < at) advance(*m);
        if (doing.typed.empty()) {
            std::copy(doing.bytes.begin(), doing.bytes.end(), m->memory.begin() + doing.load_at);
            continue;
        }
        at = type_line(*m, doing.typed, m->now) + (last ? 0 : after_line);
        while (m->now < what.give_up_after && (last || m->now < at)) {
            if (z80ex_last_op_type(cpu) == 0) {
                const std::uint16_t pc = z80ex_get_reg(cpu, regPC);
                const std::uint16_t sp = z80ex_get_reg(cpu, regSP);
                if (pc == ld_bytes && !result.entered) {
                    load_block(*m, blocks);
                    continue;
                }
                if (pc == what.program && !result.entered) {
                    result.entered = true;
                    result.ramtop = word_at(*m, ramtop_variable);
                    entry_sp = sp;
                    return_to = word_at(*m, sp);
                    entered_at = m->now;
                    writes_before = m->writes.size();
                } else if (result.entered && pc == return_to && sp == static_cast<std::uint16_t>(entry_sp + 2)) {
                    result.returned = true;
                    break;
                }
                if (result.entered && z80ex_get_reg(cpu, regIFF1) != 0 && (sp < entry_sp || sp > entry_sp + 2)) {
                    result.lowest_sp = std::min(result.lowest_sp, sp);
                    result.highest_sp = std::max(result.highest_sp, sp);
                }
            }
            advance(*m);
        }
        if (last) break;
    }
    if (result.entered) {
        for (std::size_t w = writes_before; w < m->writes.size(); ++w) {
            player_harness::port_write write = m->writes[w];
            write.t_state -= entered_at;
            result.writes.push_back(write);
        }
    }
    result.banks = m->banks;
    result.screen = screen_lines(*m);
    z80ex_destroy(cpu);
    return result;
}

}  // namespace basic_session
