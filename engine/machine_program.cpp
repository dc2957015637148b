// The code block the machine files load (the player, the call that starts
// it, the song), the addresses it may take, and the file of each kind.
#include "engine/engine.h"

#include "convert/messages.h"
#include "engine/little_endian.h"
#include "engine/song_data.h"

namespace {

// ei / halt / di / ld (saved),sp / ld sp,stack / ld hl,module / call play /
// ld sp,(saved) / ei / ret, the snapshot's endless jr $, and the saved SP:
// the song starts right after an interrupt, on a stack the ULA leaves
// alone, and BASIC gets its stack and interrupts back. Besides the call's
// own instructions (machine_call_of), 12 bytes.
constexpr unsigned call_frame_bytes = 12;
constexpr unsigned call_bytes_of(player_call call) {
    unsigned bytes = call_frame_bytes;
    for (const timed_instruction& instruction : machine_call_of(call)) {
        bytes += (instruction.prefix != 0 ? 2u : 1u) + instruction.operand_bytes;
    }
    return bytes;
}
static_assert(call_bytes_of(player_call::play) == 26, "play's call as the machine files have always had it");

// The machine stack the call gives the player, after its tables: BASIC's
// and the snapshot's lie below #8000, where the ULA would slow every CALL
// and RET of a row's start on the 48K, the 128K and the +2A.
constexpr unsigned stack_bytes = 32;

// The tables, sized to the song's rows (its tempo word), and the stack above them.
unsigned workspace_bytes(std::uint16_t longest_row) {
    return static_cast<unsigned>(player_workspace_size(longest_row)) + stack_bytes;
}

// Where the parts of a program lie, counted past 16 bits.
struct program_layout {
    unsigned long address = 0;    // the player
    unsigned long start = 0;      // its call
    unsigned long module = 0;     // the song
    unsigned long end = 0;        // one past the song
    unsigned long workspace = 0;  // the tables, then the stack
    std::uint16_t longest_row = 0;  // the tempo word the tables are sized to
    player_call call = player_call::play;
};

// The parts the rule is asked of: the block (the player, its call and the
// song, all read inside the player's ticks or between them on its stack's
// side) and the tables with the stack above them, on a page.
std::vector<memory_part> machine_parts(const program_layout& layout) {
    return {memory_part{layout.address, layout.end - layout.address, true, false},
            memory_part{layout.workspace, workspace_bytes(layout.longest_row), true, true}};
}

// The program of a song of `song_bytes` and rows of `longest_row` at
// `address`, called as `call` asks; nothing when the rule refuses its parts there.
std::optional<program_layout> layout_at(unsigned long address, std::size_t song_bytes, std::uint16_t longest_row,
                                        player_call call) {
    if (song_bytes > memory_end) return std::nullopt;
    program_layout layout;
    layout.address = address;
    layout.call = call;
    layout.start = address + static_cast<unsigned long>(player_size());
    layout.module = layout.start + call_bytes_of(call);
    layout.end = layout.module + static_cast<unsigned long>(song_bytes);  // at most memory_end, above
    layout.longest_row = longest_row;
    layout.workspace = tables_for(address, layout.end, workspace_bytes(longest_row));
    if (!placement_fits(machine_parts(layout))) return std::nullopt;
    return layout;
}

}  // namespace

std::optional<machine_program> build_machine_program(const std::vector<std::uint8_t>& song_data,
                                                     const program_options& options) {
    const std::optional<program_layout> layout =
        layout_at(options.address, song_data.size(), song_tempo_word(song_data), options.call);
    if (!layout) return std::nullopt;
    machine_program program;
    program.address = static_cast<std::uint16_t>(layout->address);
    program.start = static_cast<std::uint16_t>(layout->start);
    program.workspace = static_cast<std::uint16_t>(layout->workspace);
    program.song = static_cast<std::uint16_t>(layout->module);
    program.kempston = options.call == player_call::joystick;
    program.bytes = player_code_at(player_placement{program.address, program.workspace, layout->longest_row});
    const bool joystick = options.call == player_call::joystick;
    const player_entry entry = joystick ? player_entry::play_with_stops
                               : options.loop ? player_entry::play_loop
                                              : player_entry::play;
    const unsigned saved_sp = static_cast<unsigned>(layout->module - 2);
    constexpr std::uint8_t ei = 0xFB, halt = 0x76, ret = 0xC9, jr = 0x18, prefix = 0xED, load_sp = 0x7B;
    program.bytes.push_back(ei);
    program.bytes.push_back(halt);
    // The call, machine_call_of's instructions with their operands in turn;
    // for the joystick, play_with_stops' A, BC and DE before the entry point.
    const unsigned long play_operands[] = {saved_sp, layout->workspace + workspace_bytes(layout->longest_row),
                                           layout->module, layout->address + player_entry_offset(entry)};
    const unsigned long joystick_operands[] = {saved_sp, layout->workspace + workspace_bytes(layout->longest_row),
                                               layout->module, joystick_call_mode + (options.loop ? 1u : 0u),
                                               joystick_call_keys, 0, layout->address + player_entry_offset(entry)};
    const unsigned long* operand = joystick ? joystick_operands : play_operands;
    for (const timed_instruction& instruction : machine_call_of(options.call)) {
        if (instruction.prefix != 0) program.bytes.push_back(instruction.prefix);
        if (instruction.opcode == 0xCD) program.call = static_cast<std::uint16_t>(layout->address + program.bytes.size());
        program.bytes.push_back(instruction.opcode);
        if (instruction.operand_bytes == 1) program.bytes.push_back(static_cast<std::uint8_t>(*operand++));
        if (instruction.operand_bytes == 2) put_word(program.bytes, static_cast<unsigned>(*operand++));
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

std::size_t program_size_for(std::size_t song_bytes, player_call call) {
    return player_size() + call_bytes_of(call) + song_bytes;
}

std::vector<address_range> program_addresses_for(std::size_t song_bytes, std::uint16_t longest_row, player_call call) {
    return address_runs(uncontended_start, [song_bytes, longest_row, call](unsigned long address) {
        return layout_at(address, song_bytes, longest_row, call).has_value();
    });
}

run_error placement_error(std::size_t song_bytes, std::uint16_t longest_row, player_call call) {
    return placement_refusal("This song and its player need " + std::to_string(program_size_for(song_bytes, call)) +
                                 " bytes",
                             program_addresses_for(song_bytes, longest_row, call), uncontended_start);
}

std::vector<std::uint8_t> machine_file_output(machine_file_kind kind, const machine_program& program,
                                              const std::string& input_path, const machine_spec& machine) {
    switch (kind) {
        case machine_file_kind::tape:
            return tape_file(program, tape_name_for(input_path));
        case machine_file_kind::snapshot:
            return snapshot_file(program);
        default:
            break;
    }
    return z80_snapshot_file(program, machine.z80);
}
