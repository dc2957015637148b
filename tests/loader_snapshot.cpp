// A 48K snapshot of a Spectrum that has been told LOAD "" and waits for the
// tape: Debian's free ROM booted on z80ex, the command typed letter by letter
// on its keyboard (that ROM takes no keywords), and the machine saved as the
// ROM enters its tape loader. Fuse opens it with the tape and loads it in real
// time through the ROM's own loader.
//
//   loader_snapshot ROM out.sna
#include "builder/module_builder.h"
#include "tests/player_harness.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The ROM's LD-BYTES, which LOAD calls for each block.
constexpr std::uint16_t tape_loader = 0x0556;

// Keys by half-row and bit: L, O, A, D, then SYMBOL SHIFT with P for ", and ENTER.
const player_harness::key key_l{6, 1}, key_o{5, 1}, key_a{1, 0}, key_d{1, 2}, key_p{5, 0}, symbol_shift{7, 1},
    enter{6, 0};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: loader_snapshot ROM out.sna\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> rom{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (rom.size() < 0x4000) {
        std::fprintf(stderr, "%s is not a 16K ROM\n", argv[1]);
        return 1;
    }
    const std::vector<std::vector<player_harness::key>> typed = {
        {key_l}, {key_o}, {key_a}, {key_d}, {symbol_shift, key_p}, {symbol_shift, key_p}, {enter}};
    const auto snapshot = player_harness::boot_and_type(rom, typed, tape_loader);
    if (!snapshot) {
        std::fprintf(stderr, "the ROM never reached its tape loader\n");
        return 1;
    }
    return xm_builder::write_file(argv[2], *snapshot) ? 0 : 1;
}
