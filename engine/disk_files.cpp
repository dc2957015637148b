// The disk's tape and snapshots.
#include "engine/disk.h"

#include "engine/little_endian.h"
#include "engine/machine_parts.h"

namespace {

constexpr std::uint8_t token_clear = 0xFD, token_load = 0xEF, token_code = 0xAF, token_randomize = 0xF9,
                       token_usr = 0xC0, token_poke = 0xF4;
constexpr unsigned bank_start = 0xC000;
// What the 128K's record of its paging (BANK_M) says in the disk's
// snapshots: RAM bank 0 at #C000, the 48K's ROM, the usual screen.
constexpr std::uint8_t snapshot_paging = 0x10;

void put_text(std::vector<std::uint8_t>& text, std::initializer_list<std::uint8_t> bytes) {
    text.insert(text.end(), bytes.begin(), bytes.end());
}

// 10 CLEAR below the disk: LOAD "" CODE, then for each bank POKE its number
// at the pager's byte: RANDOMIZE USR the pager: LOAD "" CODE, and at last
// RANDOMIZE USR the menu.
std::vector<std::uint8_t> disk_loader(const disk_program& disk) {
    std::vector<std::uint8_t> text{token_clear};
    put_basic_number(text, loader_clear_for(disk.main));
    put_text(text, {':', token_load, '"', '"', token_code});
    if (disk.gap_from != disk.gap_to) put_text(text, {':', token_load, '"', '"', token_code});
    for (const auto& bank : disk.banks) {
        put_text(text, {':', token_poke});
        put_basic_number(text, disk.pager_bank);
        text.push_back(',');
        put_basic_number(text, static_cast<unsigned>(bank.first));
        put_text(text, {':', token_randomize, token_usr});
        put_basic_number(text, disk.pager);
        put_text(text, {':', token_load, '"', '"', token_code});
    }
    put_text(text, {':', token_randomize, token_usr});
    put_basic_number(text, disk.main.start);
    return basic_line(loader_line, text);
}

}  // namespace

std::vector<std::uint8_t> disk_tape_file(const disk_program& disk) {
    std::vector<std::uint8_t> tape;
    const std::vector<std::uint8_t> loader = disk_loader(disk);
    put_tape_block(tape, tape_flag_header,
                   tape_header(0, disk.title, loader.size(), loader_line, static_cast<unsigned>(loader.size())));
    put_tape_block(tape, tape_flag_data, loader);
    // The main block, or its two parts either side of the gap.
    const auto main = disk.main.bytes.begin();
    std::vector<std::pair<unsigned, std::vector<std::uint8_t>>> parts;
    if (disk.gap_from == disk.gap_to) {
        parts.emplace_back(disk.main.address, disk.main.bytes);
    } else {
        parts.emplace_back(disk.main.address, std::vector<std::uint8_t>(main, main + (disk.gap_from - disk.main.address)));
        parts.emplace_back(disk.gap_to, std::vector<std::uint8_t>(main + (disk.gap_to - disk.main.address), disk.main.bytes.end()));
    }
    for (const auto& part : parts) {
        put_tape_block(tape, tape_flag_header, tape_header(3, disk.title, part.second.size(), part.first, 32768));
        put_tape_block(tape, tape_flag_data, part.second);
    }
    for (const auto& bank : disk.banks) {
        put_tape_block(tape, tape_flag_header,
                       tape_header(3, disk.title.substr(0, 8) + " " + std::to_string(bank.first), bank.second.size(),
                                   bank_start, 32768));
        put_tape_block(tape, tape_flag_data, bank.second);
    }
    return tape;
}

std::vector<std::uint8_t> disk_snapshot_file(const disk_program& disk) {
    if (!disk.banks.empty()) return {};
    return snapshot_file_with_stack(disk.main, static_cast<std::uint16_t>(disk.menu_stack - 4));
}

std::vector<std::uint8_t> disk_z80_snapshot_file(const disk_program& disk, machine_kind model) {
    const z80_hardware& hardware = machine_of(model).z80;
    const std::uint8_t paging = hardware.banked ? snapshot_paging : 0;
    return z80_snapshot_file_with(disk.main, hardware, static_cast<std::uint16_t>(disk.menu_stack - 2), disk.banks,
                                  paging);
}
