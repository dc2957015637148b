// For .ci/fuse-check's music disk:
//
//   disk_fuse z80 loader.sna out.z80
//     the 48K that waits for the tape (loader_snapshot's) as a 128K's .z80:
//     its memory in RAM banks 5, 2 and 1, ROM 1 (48K BASIC's, where Fuse
//     traps the tape loader) paged in, and BANK_M (#5B5C) saying so. With
//     the same ROM in both of the 128K's slots it is the same machine; with
//     bank 1 at #C000, a disk's loader must page bank 0 in itself to load
//     its songs there.
//
//   disk_fuse screen disk.tap frame.scr
//     the screen Fuse showed (a frame of its movie, as fmfconv -S writes it)
//     held to the one the disk's menu draws on z80ex from the tape's code
//     blocks: bitmap and colours byte for byte. Prints the screen read
//     through the font; exits 0 when the two are the same.
//
//   disk_fuse long out.xm
//     a long song (12.8K of song data), to fill a 128K disk's memory so that
//     the songs after it lie in the banks.
#include "builder/module_builder.h"
#include "engine/disk.h"
#include "engine/little_endian.h"
#include "tests/disk_screen.h"
#include "tests/disk_songs.h"
#include "machine_files/machine_file_reader.h"
#include "tests/player_harness.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t sna_header_bytes = 27;
constexpr std::size_t page_bytes = 0x4000;
constexpr std::size_t screen_bytes = 6912;  // the bitmap, then the colours
constexpr unsigned bank_m = 0x5B5C;
constexpr std::uint8_t rom_1_bank_1 = 0x11;  // #7FFD: ROM 1 (bit 4), RAM bank 1
constexpr std::uint64_t frame = 69888;

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

unsigned word_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8;
}

// The .sna's registers and memory as a version 3 .z80 of a 128K: the PC
// popped from the .sna's stack, the pages uncompressed.
int write_128k_z80(const std::string& sna_path, const std::string& out) {
    const std::vector<std::uint8_t> sna = read_file(sna_path);
    if (sna.size() != sna_header_bytes + 3 * page_bytes) {
        std::fprintf(stderr, "%s is not a 48K .sna\n", sna_path.c_str());
        return 1;
    }
    std::vector<std::uint8_t> memory(sna.begin() + sna_header_bytes, sna.end());  // from #4000
    memory[bank_m - 0x4000] = rom_1_bank_1;
    const unsigned sp = word_at(sna, 23);
    const unsigned pc = word_at(memory, sp - 0x4000);
    std::vector<std::uint8_t> z80;
    z80.push_back(sna[22]);                       // A
    z80.push_back(sna[21]);                       // F
    put_word(z80, word_at(sna, 13));              // BC
    put_word(z80, word_at(sna, 9));               // HL
    put_word(z80, 0);                             // PC 0: the extra header follows
    put_word(z80, sp + 2);                        // SP, the PC popped
    z80.push_back(sna[0]);                        // I
    z80.push_back(sna[20] & 0x7F);                // R
    z80.push_back(static_cast<std::uint8_t>((sna[20] >> 7) | (sna[26] & 7) << 1));  // R's bit 7, the border
    put_word(z80, word_at(sna, 11));              // DE
    put_word(z80, word_at(sna, 5));               // BC'
    put_word(z80, word_at(sna, 3));               // DE'
    put_word(z80, word_at(sna, 1));               // HL'
    z80.push_back(sna[8]);                        // A'
    z80.push_back(sna[7]);                        // F'
    put_word(z80, word_at(sna, 15));              // IY
    put_word(z80, word_at(sna, 17));              // IX
    const std::uint8_t iff = (sna[19] & 4) != 0 ? 1 : 0;
    z80.push_back(iff);                           // IFF1
    z80.push_back(iff);                           // IFF2
    z80.push_back(sna[25] & 3);                   // IM
    constexpr unsigned extra = 54;
    put_word(z80, extra);
    put_word(z80, pc);
    z80.push_back(4);                             // a 128K
    z80.push_back(rom_1_bank_1);                  // #7FFD
    z80.resize(30 + 2 + extra, 0);
    for (std::uint8_t bank = 0; bank < 8; ++bank) {
        put_word(z80, 0xFFFF);                    // uncompressed
        z80.push_back(static_cast<std::uint8_t>(bank + 3));
        const long from = bank == 5 ? 0 : bank == 2 ? 0x4000 : bank == 1 ? 0x8000 : -1;
        if (from < 0) {
            z80.insert(z80.end(), page_bytes, 0);
        } else {
            z80.insert(z80.end(), memory.begin() + from, memory.begin() + from + static_cast<long>(page_bytes));
        }
    }
    return xm_builder::write_file(out, z80) ? 0 : 1;
}

// The tape's code blocks at their addresses, the menu run on z80ex until it
// waits for a key, and its screen held to Fuse's frame.
int check_screen(const std::string& tape_path, const std::string& frame_path) {
    const std::vector<std::uint8_t> scr = read_file(frame_path);
    const std::optional<std::vector<machine_files::tape_block>> blocks = machine_files::read_tape_blocks(read_file(tape_path));
    if (scr.size() != screen_bytes || !blocks) {
        std::fprintf(stderr, "%s is not a screen or %s not a tape\n", frame_path.c_str(), tape_path.c_str());
        return 2;
    }
    std::vector<std::uint8_t> memory(0x10000, 0);
    for (std::size_t i = 0; i + 1 < blocks->size(); ++i) {
        const std::vector<std::uint8_t>& header = (*blocks)[i].data;
        if ((*blocks)[i].flag != 0 || header.size() != 17 || header[0] != 3) continue;
        const std::vector<std::uint8_t>& code = (*blocks)[i + 1].data;
        const unsigned start = word_at(header, 13);
        std::copy(code.begin(), code.begin() + static_cast<long>(std::min<std::size_t>(code.size(), 0x10000 - start)),
                  memory.begin() + start);
    }
    player_harness::session_request request;
    request.memory = memory;
    request.start = disk_start();
    request.stack = 0x5FF0;
    request.run_for = 40 * frame;
    const player_harness::session_result run = player_harness::run_session(request);
    const std::vector<std::string> shown = disk_screen_text(scr.data());
    for (const std::string& line : shown) {
        std::string printed = line;
        for (char& c : printed) c = c == '\1' ? '#' : c;
        std::printf("|%s|\n", printed.c_str());
    }
    std::size_t differ = 0;
    for (std::size_t i = 0; i < screen_bytes; ++i) differ += scr[i] != run.memory[0x4000 + i] ? 1 : 0;
    if (differ != 0) {
        std::printf("Fuse's screen differs from the menu's on z80ex in %zu of its %zu bytes\n", differ, screen_bytes);
        return 1;
    }
    std::printf("Fuse's screen is the menu's, byte for byte\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (argc == 4 && verb == "z80") return write_128k_z80(argv[2], argv[3]);
    if (argc == 4 && verb == "screen") return check_screen(argv[2], argv[3]);
    if (argc == 3 && verb == "long") return xm_builder::write_file(argv[2], disk_long_module(0)) ? 0 : 1;
    std::fprintf(stderr, "usage: disk_fuse z80 loader.sna out.z80 | screen disk.tap frame.scr | long out.xm\n");
    return 2;
}
