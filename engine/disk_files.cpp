// The disk's tape and snapshots.
#include "engine/disk.h"

#include "engine/little_endian.h"
#include "engine/machine_parts.h"

namespace {

constexpr std::uint8_t token_clear = 0xFD, token_load = 0xEF, token_code = 0xAF, token_randomize = 0xF9,
                       token_usr = 0xC0, token_poke = 0xF4, token_let = 0xF1, token_peek = 0xBE, token_if = 0xFA,
                       token_then = 0xCB, token_print = 0xF5, token_stop = 0xE2;
constexpr unsigned bank_start = 0xC000;
// What the 128K's record of its paging (BANK_M) says in the disk's
// snapshots: RAM bank 0 at #C000, the 48K's ROM, the usual screen.
constexpr std::uint8_t snapshot_paging = 0x10;

void put_text(std::vector<std::uint8_t>& text, std::initializer_list<std::uint8_t> bytes) {
    text.insert(text.end(), bytes.begin(), bytes.end());
}

// ":POKE the pager's byte,bank:RANDOMIZE USR the pager": RAM bank `bank` paged in at #C000.
void put_paging(std::vector<std::uint8_t>& text, const disk_program& disk, unsigned bank) {
    put_text(text, {':', token_poke});
    put_basic_number(text, disk.pager_bank);
    text.push_back(',');
    put_basic_number(text, bank);
    put_text(text, {':', token_randomize, token_usr});
    put_basic_number(text, disk.pager);
}

// ":POKE 49152,value"
void put_poke_bank_start(std::vector<std::uint8_t>& text, unsigned value) {
    put_text(text, {':', token_poke});
    put_basic_number(text, bank_start);
    text.push_back(',');
    put_basic_number(text, value);
}

// What a tape with banks says, and where it stops, when the paging does not
// page: a 48K, or a 128K or +2A/+3 in 48 BASIC, which locks it (bit 5 of
// port #7FFD). The songs in banks would play whatever lies at #C000.
constexpr const char* paging_locked_text = "The songs need 128 BASIC: paging is locked";

// The paging tried before any bank is loaded, at the end of the loader's
// first line (what follows THEN is the IF's, to the line's end): 0 at #C000
// of the first bank, then, with another paged in, its byte kept in v and 1
// put there; the first paged in again must still hold 0, or the line says so
// and stops. The other is a bank no song needs when the disk has one bank
// (0, or 1 when that is it), else the second; the next line puts its byte back.
void put_paging_check(std::vector<std::uint8_t>& text, const disk_program& disk, unsigned other) {
    const unsigned first = static_cast<unsigned>(disk.banks[0].first);
    put_paging(text, disk, first);
    put_poke_bank_start(text, 0);
    put_paging(text, disk, other);
    put_text(text, {':', token_let, 'v', '=', token_peek});
    put_basic_number(text, bank_start);
    put_poke_bank_start(text, 1);
    put_paging(text, disk, first);
    put_text(text, {':', token_if, token_peek});
    put_basic_number(text, bank_start);
    put_text(text, {token_then, token_print, '"'});
    for (const char* c = paging_locked_text; *c != '\0'; ++c) text.push_back(static_cast<std::uint8_t>(*c));
    put_text(text, {'"', ':', token_stop});
}

// 10 CLEAR below the disk: LOAD "" CODE, then, with banks, the paging tried
// (put_paging_check) and for each bank POKE its number at the pager's byte:
// RANDOMIZE USR the pager: LOAD "" CODE, and at last RANDOMIZE USR the menu.
std::vector<std::uint8_t> disk_loader(const disk_program& disk) {
    std::vector<std::uint8_t> text{token_clear};
    put_basic_number(text, loader_clear_for(disk.main));
    put_text(text, {':', token_load, '"', '"', token_code});
    if (disk.gap_from != disk.gap_to) put_text(text, {':', token_load, '"', '"', token_code});
    if (disk.banks.empty()) {
        put_text(text, {':', token_randomize, token_usr});
        put_basic_number(text, disk.main.start);
        return basic_line(loader_line, text);
    }
    const unsigned first = static_cast<unsigned>(disk.banks[0].first);
    const unsigned other = disk.banks.size() > 1 ? static_cast<unsigned>(disk.banks[1].first) : first == 0 ? 1 : 0;
    put_paging_check(text, disk, other);
    std::vector<std::uint8_t> loader = basic_line(loader_line, text);
    // The second line: the other bank's byte back, each bank loaded, the menu.
    text.clear();
    put_paging(text, disk, other);
    put_text(text, {':', token_poke});
    put_basic_number(text, bank_start);
    put_text(text, {',', 'v'});
    for (const auto& bank : disk.banks) {
        put_paging(text, disk, static_cast<unsigned>(bank.first));
        put_text(text, {':', token_load, '"', '"', token_code});
    }
    put_text(text, {':', token_randomize, token_usr});
    put_basic_number(text, disk.main.start);
    text.erase(text.begin());  // the line starts with its first statement, not a ':'
    const std::vector<std::uint8_t> second = basic_line(loader_line + 10, text);
    loader.insert(loader.end(), second.begin(), second.end());
    return loader;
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
