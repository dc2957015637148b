/*
 * Turns tape, snapshot and C source content back into plain values, and gives nothing as soon as a
 * size, marker or checksum does not fit. The tape path has two layers: the block reader splits and
 * checks the bytes, then the loader reader interprets exactly four blocks. The snapshot readers
 * both build a 64K image indexed by address, so a PC or SP can be used on it directly. The readers
 * keep no state between calls, and the C text reader shares nothing with the binary ones.
 */
#include "machine_files/machine_file_reader.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace machine_files {

namespace {

// 16K, the size of the zeroed ROM area, of a .z80 page and of a third of a .sna's memory.
constexpr std::size_t page_bytes = 0x4000;

// Low byte first: 0x00 then 0x40 gives 0x4000. There is no range check, so the caller must have
// made sure that at + 1 is inside the vector.
unsigned word_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8u;
}

// The number after the first `token` from `at` in a BASIC line: the digits,
// then 0x0E and the five-byte form, whose small integers hold the value in
// their third and fourth bytes; `at` moves past it. Nothing when the token
// or the hidden form is not there. (A hidden form may hold any byte, a
// token's too: so a line is read on from one number to the next.)
std::optional<unsigned> number_after(const std::vector<std::uint8_t>& line, std::uint8_t token, std::size_t& at) {
    while (at < line.size() && line[at] != token) ++at;
    // Steps over the token. If none was found, this leaves `at` one past the size, and the length
    // test below then refuses before a byte is read.
    ++at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    // The length test must come first, as it guards the indexing after it. For 24575 the six bytes
    // are 0E 00 00 FF 5F 00, and the word at offset 3 is 0x5FFF.
    if (at + 6 > line.size() || line[at] != 0x0E || line[at + 1] != 0 || line[at + 2] != 0) return std::nullopt;
    const unsigned value = word_at(line, at + 3);
    at += 6;
    return value;
}

}  // namespace

// An empty tape is valid here and gives an empty list, not nothing.
std::optional<std::vector<tape_block>> read_tape_blocks(const std::vector<std::uint8_t>& tape) {
    std::vector<tape_block> blocks;
    std::size_t at = 0;
    while (at < tape.size()) {
        if (at + 2 > tape.size()) return std::nullopt;
        const std::size_t length = word_at(tape, at);
        // The length counts the flag and the checksum too, hence at least 2.
        if (length < 2 || at + 2 + length > tape.size()) return std::nullopt;
        std::uint8_t check = 0;
        // The checksum is the XOR of the flag and data, so XORing it in as well must leave 0.
        for (std::size_t i = 0; i < length; ++i) check = static_cast<std::uint8_t>(check ^ tape[at + 2 + i]);
        if (check != 0) return std::nullopt;
        tape_block block;
        block.flag = tape[at + 2];
        // A length of 19 gives 17 data bytes, from at + 3 up to but not including at + 20, where
        // the checksum lies.
        block.data.assign(tape.begin() + static_cast<std::ptrdiff_t>(at + 3),
                          tape.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
        blocks.push_back(block);
        at += 2 + length;
    }
    return blocks;
}

std::optional<loaded_tape> read_loader_tape(const std::vector<std::uint8_t>& tape) {
    constexpr std::size_t header_bytes = 17;
    constexpr std::uint8_t program_type = 0, code_type = 3, header_flag = 0x00, data_flag = 0xFF;
    constexpr std::uint8_t token_clear = 0xFD, token_usr = 0xC0;
    const std::optional<std::vector<tape_block>> blocks = read_tape_blocks(tape);
    if (!blocks || blocks->size() != 4) return std::nullopt;
    const tape_block& program_header = (*blocks)[0];
    const tape_block& loader = (*blocks)[1];
    const tape_block& code_header = (*blocks)[2];
    const tape_block& code = (*blocks)[3];
    // The header sizes are tested before the fields are read, so the words at 11 and 13 are within
    // the 17 bytes.
    if (program_header.flag != header_flag || code_header.flag != header_flag || loader.flag != data_flag ||
        code.flag != data_flag || program_header.data.size() != header_bytes ||
        code_header.data.size() != header_bytes || program_header.data[0] != program_type ||
        code_header.data[0] != code_type || word_at(program_header.data, 11) != loader.data.size()) {
        return std::nullopt;
    }
    loaded_tape loaded;
    loaded.code_start = word_at(code_header.data, 13);
    loaded.code_length = word_at(code_header.data, 11);
    loaded.code = code.data;
    if (loaded.code_length != code.data.size()) return std::nullopt;
    // The line's number and length, then CLEAR n: ... USR n.
    constexpr std::size_t line_text_at = 4;
    std::size_t at = line_text_at;
    // CLEAR must be read first: `at` carries on from the end of its number, so the USR search
    // cannot match a byte inside it.
    const std::optional<unsigned> clear = number_after(loader.data, token_clear, at);
    const std::optional<unsigned> usr = number_after(loader.data, token_usr, at);
    if (!clear || !usr) return std::nullopt;
    loaded.clear = *clear;
    loaded.usr = *usr;
    return loaded;
}

std::optional<snapshot_state> read_sna(const std::vector<std::uint8_t>& sna) {
    constexpr std::size_t header_bytes = 27;
    if (sna.size() != header_bytes + 3 * page_bytes) return std::nullopt;
    snapshot_state state;
    // Zeros for the ROM come first, so that the file's first memory byte lands at index 0x4000.
    state.memory.assign(page_bytes, 0);
    state.memory.insert(state.memory.end(), sna.begin() + header_bytes, sna.end());
    const unsigned sp = word_at(sna, 23);
    // Both bytes of the word at SP must lie in RAM; 0xFFFE is the last address with a byte after
    // it.
    if (sp < page_bytes || sp > 0xFFFE) return std::nullopt;
    state.pc = word_at(state.memory, sp);
    // The PC counts as popped, so SP moves up by two and wraps: 0xFFFE becomes 0.
    state.sp = (sp + 2) & 0xFFFF;
    return state;
}

std::optional<snapshot_state> read_z80(const std::vector<std::uint8_t>& z80) {
    constexpr std::size_t first_header_bytes = 30;
    // A nonzero word at 6 is a version 1 file's PC; later versions put zero there and the PC in
    // the extra header.
    if (z80.size() < first_header_bytes + 2 || word_at(z80, 6) != 0) return std::nullopt;
    const std::size_t extra = word_at(z80, first_header_bytes);
    const std::size_t pages_at = first_header_bytes + 2 + extra;
    // Four extra bytes are the least that cover the PC, the mode and the paging byte, at offsets
    // 32 to 35.
    if (extra < 4 || pages_at > z80.size()) return std::nullopt;
    const std::uint8_t mode = z80[first_header_bytes + 4];
    // Version 2's extra header is 23 bytes, and its 128K is mode 3.
    const bool banked = extra == 23 ? mode >= 3 : mode >= 4;
    const unsigned top_bank = z80[first_header_bytes + 5] & 7u;  // #7FFD: the bank at #C000
    snapshot_state state;
    state.memory.assign(4 * page_bytes, 0);
    state.pc = word_at(z80, first_header_bytes + 2);
    state.sp = word_at(z80, 8);
    // Each page is a three-byte header and 16K of data. A page that is absent leaves zeros in
    // memory.
    for (std::size_t at = pages_at; at < z80.size(); at += 3 + page_bytes) {
        // A length of 0xFFFF marks the page as uncompressed.
        if (at + 3 + page_bytes > z80.size() || word_at(z80, at) != 0xFFFF) return std::nullopt;
        const unsigned page = z80[at + 2];
        std::size_t to = 0;
        if (!banked) {
            to = page == 8 ? 0x4000 : page == 4 ? 0x8000 : page == 5 ? 0xC000 : 0;
        } else {
            // Bank n is stored as page n + 3, so bank 5 is page 8 and bank 2 is page 5.
            to = page == 8 ? 0x4000 : page == 5 ? 0x8000 : page == top_bank + 3 ? 0xC000 : 0;
        }
        // 0 stands for a page not mapped; it is passed over after its header and size have been
        // checked.
        if (to == 0) continue;
        std::copy(z80.begin() + static_cast<std::ptrdiff_t>(at + 3),
                  z80.begin() + static_cast<std::ptrdiff_t>(at + 3 + page_bytes),
                  state.memory.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return state;
}

std::optional<c_player> read_c_player(const std::string& text) {
    const auto number_after = [&text](const std::string& mark, std::size_t from, std::size_t& end) -> std::optional<unsigned> {
        const std::size_t at = text.find(mark, from);
        if (at == std::string::npos) return std::nullopt;
        const std::size_t digits = at + mark.size();
        std::size_t length = 0;
        while (digits + length < text.size() && std::isxdigit(static_cast<unsigned char>(text[digits + length]))) ++length;
        // Four hex digits at most keep the value within 16 bits.
        if (length == 0 || length > 4) return std::nullopt;
        end = digits + length;
        return static_cast<unsigned>(std::stoul(text.substr(digits, length), nullptr, 16));
    };
    std::size_t end = 0;
    const std::optional<unsigned> workspace = number_after("its tables at 0x", 0, end);
    // Run second so that `end` is left after the __at address, where the array search starts.
    const std::optional<unsigned> code = number_after("__at(0x", 0, end);
    if (!workspace || !code) return std::nullopt;
    const std::size_t open = text.find("xm2tarv_player[", end);
    const std::size_t first = text.find('{', open);
    const std::size_t last = text.find('}', first);
    // One test after all three searches is enough, since a find that starts at npos gives npos
    // again.
    if (open == std::string::npos || first == std::string::npos || last == std::string::npos) return std::nullopt;
    c_player player{*code, *workspace, {}};
    // Moving on by 4 passes "0x" and two digits. When no more are found, npos is not below `last`
    // and the loop ends.
    for (std::size_t at = text.find("0x", first); at < last; at = text.find("0x", at + 4)) {
        player.bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(at + 2, 2), nullptr, 16)));
    }
    return player;
}

}  // namespace machine_files
