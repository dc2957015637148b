// The snapshots: a 48K .sna and a version 3 .z80 for each Spectrum, holding
// the machine's memory with the program in it and its stack set to start it.
#include "engine/engine.h"

#include "engine/little_endian.h"
#include "engine/machine_parts.h"

namespace {

constexpr unsigned ram_start = 0x4000;
constexpr unsigned memory_end = 0x10000;
constexpr unsigned page_bytes = 0x4000;
// The stack holds the start, then the stop for the program's RET.
constexpr unsigned snapshot_stack = 0x7FFC;

// The 48K's memory from ram_start: white paper, the program, and the stack.
// A program's bytes lie below the top of memory, as build_machine_program
// places them; any past it would have nowhere to go and are left out.
std::vector<std::uint8_t> memory_image(const machine_program& program, unsigned stack) {
    constexpr unsigned attributes = 0x5800, attributes_end = 0x5B00;
    constexpr std::uint8_t white_paper = 0x38;
    std::vector<std::uint8_t> memory(memory_end - ram_start, 0);
    for (unsigned a = attributes; a < attributes_end; ++a) memory[a - ram_start] = white_paper;
    for (std::size_t i = 0; i < program.bytes.size(); ++i) {
        const std::size_t address = program.address + i;
        if (address >= ram_start && address < memory_end) memory[address - ram_start] = program.bytes[i];
    }
    memory[stack - ram_start] = static_cast<std::uint8_t>(program.start & 0xFF);
    memory[stack + 1 - ram_start] = static_cast<std::uint8_t>(program.start >> 8);
    memory[stack + 2 - ram_start] = static_cast<std::uint8_t>(program.stop & 0xFF);
    memory[stack + 3 - ram_start] = static_cast<std::uint8_t>(program.stop >> 8);
    return memory;
}

constexpr std::uint8_t rom_interrupt_page = 0x3F;  // I, as the ROM leaves it
constexpr unsigned system_variables = 0x5C3A;     // IY, for the ROM's interrupt routine

// Byte 29's joystick (bits 6 and 7): 0 says a Cursor joystick, 1 a
// Kempston one, which an emulator such as Fuse then fits (loading any
// snapshot, Fuse takes away what the snapshot does not name).
constexpr std::uint8_t z80_kempston_joystick = 0x40;

// The first header's 30 bytes: the registers, with PC 0 to say that an
// extra header follows, SP at the stop for the program's RET, and the
// Kempston joystick named where the program reads it.
void put_z80_registers(std::vector<std::uint8_t>& z80, unsigned sp, bool kempston) {
    z80.push_back(0);                                  // A
    z80.push_back(0);                                  // F
    put_word(z80, 0);                                  // BC
    put_word(z80, 0);                                  // HL
    put_word(z80, 0);                                  // PC 0: the extra header follows
    put_word(z80, sp);                                 // SP: the stop for the program's RET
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
    z80.push_back(kempston ? 1 | z80_kempston_joystick : 1);  // IM 1, and the joystick
}

// The extra header: its length, the real PC, the model and its paging.
void put_z80_extra_header(std::vector<std::uint8_t>& z80, std::uint16_t start, const z80_hardware& hardware) {
    constexpr std::size_t first_header_bytes = 30;
    const unsigned extra = hardware.has_1ffd ? 55 : 54;
    put_word(z80, extra);
    put_word(z80, start);                              // PC
    z80.push_back(hardware.mode);
    z80.push_back(hardware.banked ? 0x10 : 0);         // #7FFD
    z80.resize(first_header_bytes + 2 + extra, 0);     // no Interface 1, AY, counters or joysticks
    if (hardware.has_1ffd) z80.back() = hardware.port_1ffd;  // #1FFD
}

// The memory as uncompressed 16K pages: 8, 4, 5 on the 48K; RAM bank n is
// page n + 3 on the others, with banks 5, 2 and 0 holding the 48K's map.
void put_z80_pages(std::vector<std::uint8_t>& z80, const std::vector<std::uint8_t>& memory, bool banked,
                   const snapshot_banks& banks) {
    const auto put_page = [&z80](std::uint8_t page, const std::uint8_t* data) {
        put_word(z80, 0xFFFF);
        z80.push_back(page);
        if (data != nullptr) {
            z80.insert(z80.end(), data, data + page_bytes);
        } else {
            z80.insert(z80.end(), page_bytes, 0);
        }
    };
    const std::uint8_t* at_4000 = memory.data();
    const std::uint8_t* at_8000 = memory.data() + page_bytes;
    const std::uint8_t* at_c000 = memory.data() + 2 * page_bytes;
    if (!banked) {
        put_page(8, at_4000);
        put_page(4, at_8000);
        put_page(5, at_c000);
        return;
    }
    for (std::uint8_t bank = 0; bank < 8; ++bank) {
        const std::uint8_t* data = bank == 5 ? at_4000 : bank == 2 ? at_8000 : bank == 0 ? at_c000 : nullptr;
        std::vector<std::uint8_t> carried;
        for (const auto& given : banks) {
            if (given.first != bank) continue;
            carried = given.second;
            carried.resize(page_bytes, 0);
            data = carried.data();
        }
        put_page(static_cast<std::uint8_t>(bank + 3), data);
    }
}

}  // namespace

std::vector<std::uint8_t> snapshot_file(const machine_program& program) {
    return snapshot_file_with_stack(program, snapshot_stack);
}

std::vector<std::uint8_t> z80_snapshot_file(const machine_program& program, const z80_hardware& hardware) {
    return z80_snapshot_file_with(program, hardware, snapshot_stack + 2, {}, 0);
}

std::vector<std::uint8_t> snapshot_file_with_stack(const machine_program& program, std::uint16_t stack) {
    const std::vector<std::uint8_t> memory = memory_image(program, stack);
    std::vector<std::uint8_t> snapshot;
    snapshot.push_back(rom_interrupt_page);
    for (int pair = 0; pair < 7; ++pair) put_word(snapshot, 0);  // HL' DE' BC' AF' HL DE BC
    put_word(snapshot, system_variables);             // IY
    put_word(snapshot, 0);                            // IX
    snapshot.push_back(0);                            // interrupts off
    snapshot.push_back(0);                            // R
    put_word(snapshot, 0);                            // AF
    put_word(snapshot, stack);                        // SP: the start is popped first
    snapshot.push_back(1);                            // IM 1
    snapshot.push_back(0);                            // black border
    snapshot.insert(snapshot.end(), memory.begin(), memory.end());
    return snapshot;
}

std::vector<std::uint8_t> z80_snapshot_file_with(const machine_program& program, const z80_hardware& hardware,
                                                 std::uint16_t stack, const snapshot_banks& banks,
                                                 std::uint8_t bank_m) {
    constexpr unsigned bank_m_address = 0x5B5C;
    std::vector<std::uint8_t> memory = memory_image(program, static_cast<unsigned>(stack - 2));
    if (bank_m != 0) memory[bank_m_address - ram_start] = bank_m;
    std::vector<std::uint8_t> z80;
    put_z80_registers(z80, stack, program.kempston);
    put_z80_extra_header(z80, program.start, hardware);
    put_z80_pages(z80, memory, hardware.banked, banks);
    return z80;
}
