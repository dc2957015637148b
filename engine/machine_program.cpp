// The code block the machine files load (the player, the call that starts
// it, the song) and the addresses it may take.
#include "engine/engine.h"

#include "convert/messages.h"
#include "engine/little_endian.h"
#include "engine/song_data.h"

namespace {

// One past the last address: every part of a program lies below it.
constexpr unsigned memory_end = 0x10000;

// ei / halt / di / ld (saved),sp / ld sp,stack / ld hl,module / call play /
// ld sp,(saved) / ei / ret, the snapshot's endless jr $, and the saved SP:
// the song starts right after an interrupt, on a stack the ULA leaves
// alone, and BASIC gets its stack and interrupts back.
constexpr unsigned call_bytes = 26;

// The machine stack the call gives the player, after its tables: BASIC's
// and the snapshot's lie below #8000, where the ULA would slow every CALL
// and RET of a row's start on the 48K, the 128K and the +2A.
constexpr unsigned stack_bytes = 32;

// The tables, sized to the song's rows (its tempo word), and the stack above them.
unsigned workspace_bytes(std::uint16_t longest_row) {
    return static_cast<unsigned>(player_workspace_size(longest_row)) + stack_bytes;
}


// Where the parts of a program lie. The addresses are counted past 16 bits,
// so that a part that would run over the top of memory is seen to.
struct program_layout {
    unsigned address = 0;    // the player
    unsigned start = 0;      // its call
    unsigned module = 0;     // the song
    std::size_t end = 0;     // one past the song
    unsigned workspace = 0;  // the tables, then the stack
    std::uint16_t longest_row = 0;  // the tempo word the tables are sized to
};

// Where the player's tables and stack, `size` bytes, go for a program over
// [start, end): the top of memory when the program ends below it, else the
// page below the program.
std::optional<unsigned> workspace_for(unsigned start, std::size_t end, unsigned size) {
    const unsigned top = (memory_end - size) & 0xFF00u;
    if (end <= top) return top;
    if (start < uncontended_start + size) return std::nullopt;
    return (start - size) & 0xFF00u;
}

// The program of a song of `song_bytes` and rows of `longest_row` at
// `address`; nothing when a part of it would lie below uncontended_start or
// past the top of memory.
std::optional<program_layout> layout_at(unsigned address, std::size_t song_bytes, std::uint16_t longest_row) {
    if (address < uncontended_start || address >= memory_end || song_bytes > memory_end) return std::nullopt;
    program_layout layout;
    layout.address = address;
    layout.start = address + static_cast<unsigned>(player_size());
    layout.module = layout.start + call_bytes;
    layout.end = layout.module + song_bytes;
    if (layout.end > memory_end) return std::nullopt;
    layout.longest_row = longest_row;
    const std::optional<unsigned> workspace = workspace_for(address, layout.end, workspace_bytes(longest_row));
    if (!workspace) return std::nullopt;
    layout.workspace = *workspace;
    return layout;
}

std::string hex_address(unsigned address) {
    return format_line("#%04X", address);
}

}  // namespace

std::optional<machine_program> build_machine_program(const std::vector<std::uint8_t>& song_data,
                                                     const program_options& options) {
    const std::optional<program_layout> layout = layout_at(options.address, song_data.size(), song_tempo_word(song_data));
    if (!layout) return std::nullopt;
    machine_program program;
    program.address = static_cast<std::uint16_t>(layout->address);
    program.start = static_cast<std::uint16_t>(layout->start);
    program.workspace = static_cast<std::uint16_t>(layout->workspace);
    program.song = static_cast<std::uint16_t>(layout->module);
    program.bytes = player_code_at(player_placement{program.address, program.workspace, layout->longest_row});
    const player_entry entry = options.loop ? player_entry::play_loop : player_entry::play;
    const unsigned saved_sp = layout->module - 2;
    constexpr std::uint8_t ei = 0xFB, halt = 0x76, ret = 0xC9, jr = 0x18, prefix = 0xED, load_sp = 0x7B;
    program.bytes.push_back(ei);
    program.bytes.push_back(halt);
    // The call, machine_call's instructions with their words in turn.
    const unsigned words[] = {saved_sp, layout->workspace + workspace_bytes(layout->longest_row), layout->module,
                              layout->address + player_entry_offset(entry)};
    const unsigned* word = words;
    for (const timed_instruction& instruction : machine_call) {
        if (instruction.prefix != 0) program.bytes.push_back(instruction.prefix);
        if (instruction.opcode == 0xCD) program.call = static_cast<std::uint16_t>(layout->address + program.bytes.size());
        program.bytes.push_back(instruction.opcode);
        if (instruction.takes_word) put_word(program.bytes, *word++);
    }
    program.bytes.push_back(prefix);
    program.bytes.push_back(load_sp);
    put_word(program.bytes, saved_sp);
    program.bytes.push_back(ei);
    program.bytes.push_back(ret);
    program.stop = static_cast<std::uint16_t>(layout->address + program.bytes.size());
    program.bytes.push_back(jr);
    program.bytes.push_back(0xFE);
    put_word(program.bytes, 0);
    const std::vector<std::uint8_t> placed = place_song_data(song_data, static_cast<std::uint16_t>(layout->module));
    program.bytes.insert(program.bytes.end(), placed.begin(), placed.end());
    return program;
}

std::size_t program_size_for(std::size_t song_bytes) {
    return player_size() + call_bytes + song_bytes;
}

std::vector<address_range> program_addresses_for(std::size_t song_bytes, std::uint16_t longest_row) {
    std::vector<address_range> ranges;
    for (unsigned address = uncontended_start; address < memory_end; ++address) {
        if (!layout_at(address, song_bytes, longest_row)) continue;
        if (!ranges.empty() && ranges.back().last + 1u == address) {
            ranges.back().last = static_cast<std::uint16_t>(address);
        } else {
            ranges.push_back(address_range{static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(address)});
        }
    }
    return ranges;
}

run_error placement_error(std::size_t song_bytes, std::uint16_t longest_row) {
    const std::vector<address_range> ranges = program_addresses_for(song_bytes, longest_row);
    if (ranges.empty()) return run_error{"Error: The song is too long for the Spectrum's memory\n"};
    const std::string needed = std::to_string(program_size_for(song_bytes));
    if (ranges.size() == 1 && ranges[0].first == uncontended_start) {
        return run_error{format_line("Error: This song and its player need %s bytes: --org takes at most %s for it\n",
                                     needed.c_str(), hex_address(ranges[0].last).c_str())};
    }
    // A long song whose tables find room only at the top of memory or only
    // below the block: the addresses either way, which need not meet.
    std::string takes;
    for (const address_range& range : ranges) {
        if (!takes.empty()) takes += " or ";
        takes += hex_address(range.first);
        if (range.last != range.first) takes += " to " + hex_address(range.last);
    }
    return run_error{format_line("Error: This song and its player need %s bytes: --org takes %s for it\n",
                                 needed.c_str(), takes.c_str())};
}
