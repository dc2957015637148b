// Reads the machine files back as a Spectrum or an emulator takes them in:
// a tape's blocks and the code its loader loads, a snapshot's memory and
// where it goes on. For the tests and the fuzz target, which hold the
// writers to what the files say, not to how they were made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace machine_files {

// One tape block: its flag and the bytes between the flag and the checksum.
struct tape_block {
    std::uint8_t flag = 0;
    std::vector<std::uint8_t> data;
};

// The blocks of a .tap file; nothing unless the file is whole blocks, each
// with its flag and a checksum that holds.
std::optional<std::vector<tape_block>> read_tape_blocks(const std::vector<std::uint8_t>& tape);

// What a tape of a BASIC loader and one code block puts in memory.
struct loaded_tape {
    unsigned code_start = 0;   // the code header's start address
    unsigned code_length = 0;  // and its length
    std::vector<std::uint8_t> code;
    unsigned clear = 0;        // the loader's CLEAR number
    unsigned usr = 0;          // and its USR number
};

// The loader and code of a tape: a program header, the loader's line with
// CLEAR and USR numbers, a code header and the code it tells the length of;
// nothing when the tape is not that.
std::optional<loaded_tape> read_loader_tape(const std::vector<std::uint8_t>& tape);

// A snapshot's 64K of memory (the ROM's 16K read as zeros) and where it goes on.
struct snapshot_state {
    std::vector<std::uint8_t> memory;
    unsigned pc = 0;
    unsigned sp = 0;  // after the PC, if the snapshot pops it
};

// A 48K .sna: 27 bytes of registers, then memory from #4000; its PC is
// the word at SP. Nothing when the file is not that size.
std::optional<snapshot_state> read_sna(const std::vector<std::uint8_t>& sna);

// A version 2 or 3 .z80 of uncompressed pages, mapped as a 48K sees them
// (on a banked model, banks 5, 2 and 0); nothing when it is not that.
std::optional<snapshot_state> read_z80(const std::vector<std::uint8_t>& z80);

// The placed C player as SDCC reads it: the address of its __at array, the
// array's bytes, and where its tables lie by its first comment ("its tables
// at 0x...."); nothing when the text holds no such array.
struct c_player {
    unsigned code = 0;
    unsigned workspace = 0;
    std::vector<std::uint8_t> bytes;
};
std::optional<c_player> read_c_player(const std::string& text);

}  // namespace machine_files
