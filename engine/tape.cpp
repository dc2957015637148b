#include "engine/engine.h"

#include <cctype>

namespace {

constexpr std::uint8_t flag_header = 0x00;
constexpr std::uint8_t flag_data = 0xFF;

void put_word(std::vector<std::uint8_t>& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// One tape block: its length, the flag, the bytes and their checksum.
void put_tape_block(std::vector<std::uint8_t>& tape, std::uint8_t flag, const std::vector<std::uint8_t>& data) {
    put_word(tape, static_cast<unsigned>(data.size() + 2));
    tape.push_back(flag);
    std::uint8_t check = flag;
    for (const std::uint8_t byte : data) {
        tape.push_back(byte);
        check = static_cast<std::uint8_t>(check ^ byte);
    }
    tape.push_back(check);
}

// A header: type (0 program, 3 code), ten characters of name, length, two parameters.
std::vector<std::uint8_t> tape_header(std::uint8_t type, const std::string& name, std::size_t length,
                                      unsigned first, unsigned second) {
    std::vector<std::uint8_t> header{type};
    for (std::size_t i = 0; i < 10; ++i) {
        const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : ' ';
        header.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    put_word(header, static_cast<unsigned>(length));
    put_word(header, first);
    put_word(header, second);
    return header;
}

// A number in a BASIC line: its digits, then the hidden five-byte form (a
// small integer here).
void put_basic_number(std::vector<std::uint8_t>& line, unsigned value) {
    for (const char digit : std::to_string(value)) line.push_back(static_cast<std::uint8_t>(digit));
    line.push_back(0x0E);
    line.push_back(0);
    line.push_back(0);
    put_word(line, value);
    line.push_back(0);
}

constexpr std::uint16_t loader_line = 10;

std::vector<std::uint8_t> loader_program(std::uint16_t clear, std::uint16_t start) {
    constexpr std::uint8_t token_clear = 0xFD, token_load = 0xEF, token_code = 0xAF, token_randomize = 0xF9,
                           token_usr = 0xC0;
    std::vector<std::uint8_t> text{token_clear};
    put_basic_number(text, clear);
    for (const std::uint8_t byte : {std::uint8_t{':'}, token_load, std::uint8_t{'"'}, std::uint8_t{'"'}, token_code,
                                    std::uint8_t{':'}, token_randomize, token_usr}) {
        text.push_back(byte);
    }
    put_basic_number(text, start);
    text.push_back(0x0D);
    std::vector<std::uint8_t> program{static_cast<std::uint8_t>(loader_line >> 8),
                                      static_cast<std::uint8_t>(loader_line & 0xFF)};
    put_word(program, static_cast<unsigned>(text.size()));
    program.insert(program.end(), text.begin(), text.end());
    return program;
}

// The machine stack the call gives the player, after its tables: BASIC's
// and the snapshot's lie below #8000, where the ULA would slow every CALL
// and RET of a row's start on the 48K, the 128K and the +2A.
constexpr unsigned stack_bytes = 32;

// The tables, sized to the song's rows (its tempo word), and the stack above them.
unsigned workspace_bytes(std::uint16_t longest_row) {
    return static_cast<unsigned>(player_workspace_size(longest_row)) + stack_bytes;
}

// The song's tempo word, its longest row (0 for data too short to hold one).
std::uint16_t tempo_word_of(const std::vector<std::uint8_t>& song_data) {
    if (song_data.size() < 2) return 0;
    return static_cast<std::uint16_t>(song_data[0] | song_data[1] << 8);
}

// Where the player's tables and stack, `size` bytes, go for a program over
// [start, end): the top of memory when the program ends below it, else the
// page below the program.
std::optional<std::uint16_t> workspace_for(unsigned start, unsigned end, unsigned size) {
    const unsigned top = (0x10000u - size) & 0xFF00u;
    if (end <= top) return static_cast<std::uint16_t>(top);
    if (start < uncontended_start + size) return std::nullopt;
    return static_cast<std::uint16_t>((start - size) & 0xFF00u);
}

}  // namespace

std::optional<machine_program> build_machine_program(const std::vector<std::uint8_t>& song_data,
                                                     const program_options& options) {
    if (options.address < uncontended_start) return std::nullopt;
    machine_program program;
    program.address = options.address;
    program.start = static_cast<std::uint16_t>(program.address + player_size());
    // ei / halt / di / ld (saved),sp / ld sp,stack / ld hl,module / call play /
    // ld sp,(saved) / ei / ret, the snapshot's endless jr $, and the saved SP:
    // the song starts right after an interrupt, on a stack the ULA leaves
    // alone, and BASIC gets its stack and interrupts back.
    constexpr unsigned call_bytes = 26;
    const unsigned module = program.start + call_bytes;
    const unsigned end = module + static_cast<unsigned>(song_data.size());
    if (end > 0x10000u) return std::nullopt;
    const std::uint16_t longest_row = tempo_word_of(song_data);
    const std::optional<std::uint16_t> workspace = workspace_for(program.address, end, workspace_bytes(longest_row));
    if (!workspace) return std::nullopt;
    program.workspace = *workspace;
    program.bytes = player_code_at(player_placement{program.address, program.workspace, longest_row});
    const player_entry entry = options.loop ? player_entry::play_loop : player_entry::play;
    const unsigned saved_sp = program.start + call_bytes - 2;
    constexpr std::uint8_t ei = 0xFB, halt = 0x76, di = 0xF3, ld_hl = 0x21, call = 0xCD, ret = 0xC9, jr = 0x18,
                           ld_sp = 0x31, prefix = 0xED, store_sp = 0x73, load_sp = 0x7B;
    for (const std::uint8_t byte : {ei, halt, di, prefix, store_sp}) program.bytes.push_back(byte);
    put_word(program.bytes, saved_sp);
    program.bytes.push_back(ld_sp);
    put_word(program.bytes, program.workspace + workspace_bytes(longest_row));
    program.bytes.push_back(ld_hl);
    put_word(program.bytes, module);
    program.call = static_cast<std::uint16_t>(program.address + program.bytes.size());
    program.bytes.push_back(call);
    put_word(program.bytes, program.address + player_entry_offset(entry));
    program.bytes.push_back(prefix);
    program.bytes.push_back(load_sp);
    put_word(program.bytes, saved_sp);
    program.bytes.push_back(ei);
    program.bytes.push_back(ret);
    program.stop = static_cast<std::uint16_t>(program.bytes.size() + program.address);
    program.bytes.push_back(jr);
    program.bytes.push_back(0xFE);
    put_word(program.bytes, 0);
    program.song = static_cast<std::uint16_t>(module);
    const std::vector<std::uint8_t> placed = place_song_data(song_data, program.song);
    program.bytes.insert(program.bytes.end(), placed.begin(), placed.end());
    return program;
}

std::uint16_t loader_clear_for(const machine_program& program) {
    return static_cast<std::uint16_t>((program.workspace < program.address ? program.workspace : program.address) - 1);
}

std::string output_extension_of(const std::string& output_name) {
    const std::size_t dot = output_name.rfind('.');
    if (dot == std::string::npos || output_name.find_first_of("/\\", dot) != std::string::npos) return "";
    std::string extension = output_name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::optional<machine_file_kind> machine_file_kind_for(const std::string& output_name) {
    const std::string extension = output_extension_of(output_name);
    if (extension == "tap") return machine_file_kind::tape;
    if (extension == "sna") return machine_file_kind::snapshot;
    if (extension == "z80") return machine_file_kind::z80_snapshot;
    return std::nullopt;
}

std::string tape_name_for(const std::string& input_path) {
    const std::size_t slash = input_path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? input_path : input_path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

std::vector<std::uint8_t> tape_file(const machine_program& program, const std::string& name) {
    std::vector<std::uint8_t> tape;
    const std::vector<std::uint8_t> loader = loader_program(loader_clear_for(program), program.start);
    put_tape_block(tape, flag_header, tape_header(0, name, loader.size(), loader_line, static_cast<unsigned>(loader.size())));
    put_tape_block(tape, flag_data, loader);
    put_tape_block(tape, flag_header, tape_header(3, name, program.bytes.size(), program.address, 32768));
    put_tape_block(tape, flag_data, program.bytes);
    return tape;
}

namespace {

constexpr unsigned ram_start = 0x4000;
// The stack holds the start, then the stop for the program's RET.
constexpr unsigned snapshot_stack = 0x7FFC;

// The 48K's memory from ram_start: white paper, the program, and the stack.
std::vector<std::uint8_t> memory_image(const machine_program& program) {
    constexpr unsigned attributes = 0x5800, attributes_end = 0x5B00;
    constexpr std::uint8_t white_paper = 0x38;
    std::vector<std::uint8_t> memory(0x10000 - ram_start, 0);
    for (unsigned a = attributes; a < attributes_end; ++a) memory[a - ram_start] = white_paper;
    for (std::size_t i = 0; i < program.bytes.size(); ++i) memory[program.address + i - ram_start] = program.bytes[i];
    memory[snapshot_stack - ram_start] = static_cast<std::uint8_t>(program.start & 0xFF);
    memory[snapshot_stack + 1 - ram_start] = static_cast<std::uint8_t>(program.start >> 8);
    memory[snapshot_stack + 2 - ram_start] = static_cast<std::uint8_t>(program.stop & 0xFF);
    memory[snapshot_stack + 3 - ram_start] = static_cast<std::uint8_t>(program.stop >> 8);
    return memory;
}

constexpr std::uint8_t rom_interrupt_page = 0x3F;  // I, as the ROM leaves it
constexpr unsigned system_variables = 0x5C3A;     // IY, for the ROM's interrupt routine

}  // namespace

std::vector<std::uint8_t> snapshot_file(const machine_program& program) {
    const std::vector<std::uint8_t> memory = memory_image(program);
    std::vector<std::uint8_t> snapshot;
    snapshot.push_back(rom_interrupt_page);
    for (int pair = 0; pair < 7; ++pair) put_word(snapshot, 0);  // HL' DE' BC' AF' HL DE BC
    put_word(snapshot, system_variables);             // IY
    put_word(snapshot, 0);                            // IX
    snapshot.push_back(0);                            // interrupts off
    snapshot.push_back(0);                            // R
    put_word(snapshot, 0);                            // AF
    put_word(snapshot, snapshot_stack);               // SP: the start is popped first
    snapshot.push_back(1);                            // IM 1
    snapshot.push_back(0);                            // black border
    snapshot.insert(snapshot.end(), memory.begin(), memory.end());
    return snapshot;
}

std::vector<std::uint8_t> z80_snapshot_file(const machine_program& program, spectrum_model model) {
    const std::vector<std::uint8_t> memory = memory_image(program);
    // The version 3 hardware modes; the 128K and the others page RAM bank 0
    // at #C000, the screen in bank 5 and the 48K ROM (#7FFD = #10; on the
    // +2A, #1FFD = #04 as well, for ROM 3).
    struct model_bytes {
        std::uint8_t mode;
        bool banked;
        bool plus2a;
    };
    const model_bytes bytes = model == spectrum_model::spectrum_48k    ? model_bytes{0, false, false}
                              : model == spectrum_model::spectrum_128k ? model_bytes{4, true, false}
                              : model == spectrum_model::plus2a        ? model_bytes{13, true, true}
                                                                       : model_bytes{9, true, false};
    std::vector<std::uint8_t> z80;
    z80.push_back(0);                                  // A
    z80.push_back(0);                                  // F
    put_word(z80, 0);                                  // BC
    put_word(z80, 0);                                  // HL
    put_word(z80, 0);                                  // PC 0: the extra header follows
    put_word(z80, snapshot_stack + 2);                 // SP: the stop for the program's RET
    z80.push_back(rom_interrupt_page);                 // I
    z80.push_back(0);                                  // R
    z80.push_back(0);                                  // R's bit 7, a black border
    put_word(z80, 0);                                  // DE
    for (int pair = 0; pair < 3; ++pair) put_word(z80, 0);  // BC' DE' HL'
    z80.push_back(0);                                  // A'
    z80.push_back(0);                                  // F'
    put_word(z80, system_variables);                   // IY
    put_word(z80, 0);                                  // IX
    z80.push_back(0);                                  // IFF1: interrupts off
    z80.push_back(0);                                  // IFF2
    z80.push_back(1);                                  // IM 1
    const unsigned extra = bytes.plus2a ? 55 : 54;
    put_word(z80, extra);
    put_word(z80, program.start);                      // PC
    z80.push_back(bytes.mode);
    z80.push_back(bytes.banked ? 0x10 : 0);            // #7FFD
    z80.resize(30 + 2 + extra, 0);                     // no Interface 1, AY, counters or joysticks
    if (bytes.plus2a) z80.back() = 0x04;               // #1FFD
    // Uncompressed 16K pages: 8, 4, 5 on the 48K; RAM bank n is page n + 3 on the others.
    const auto put_page = [&z80](std::uint8_t page, const std::uint8_t* data) {
        put_word(z80, 0xFFFF);
        z80.push_back(page);
        if (data != nullptr) {
            z80.insert(z80.end(), data, data + 0x4000);
        } else {
            z80.insert(z80.end(), 0x4000, 0);
        }
    };
    const std::uint8_t* at_4000 = memory.data();
    const std::uint8_t* at_8000 = memory.data() + 0x4000;
    const std::uint8_t* at_c000 = memory.data() + 0x8000;
    if (!bytes.banked) {
        put_page(8, at_4000);
        put_page(4, at_8000);
        put_page(5, at_c000);
    } else {
        for (std::uint8_t bank = 0; bank < 8; ++bank) {
            const std::uint8_t* data = bank == 5 ? at_4000 : bank == 2 ? at_8000 : bank == 0 ? at_c000 : nullptr;
            put_page(static_cast<std::uint8_t>(bank + 3), data);
        }
    }
    return z80;
}
