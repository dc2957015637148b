// The pieces the machine files are made of, for the single song's files
// (tape.cpp, snapshot.cpp) and the disk's (disk_files.cpp) alike.
#pragma once

#include "engine/engine.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr std::uint8_t tape_flag_header = 0x00;
constexpr std::uint8_t tape_flag_data = 0xFF;
constexpr std::uint16_t loader_line = 10;  // the loader's one line, which autostarts

// One tape block: its length, the flag, the bytes and their checksum.
void put_tape_block(std::vector<std::uint8_t>& tape, std::uint8_t flag, const std::vector<std::uint8_t>& data);

// A header: type (0 program, 3 code), ten characters of name (anything but
// printable ASCII as '?'), length, two parameters.
std::vector<std::uint8_t> tape_header(std::uint8_t type, const std::string& name, std::size_t length,
                                      unsigned first, unsigned second);

// A number in a BASIC line: its digits, then the hidden five-byte form (a
// small integer here).
void put_basic_number(std::vector<std::uint8_t>& line, unsigned value);

// A line of BASIC: its number, its length, the text and ENTER.
std::vector<std::uint8_t> basic_line(std::uint16_t number, std::vector<std::uint8_t> text);

// The RAM banks a snapshot carries besides the 48K's map: each bank's
// number and its bytes from #C000 (short ones padded with zeros).
using snapshot_banks = std::vector<std::pair<int, std::vector<std::uint8_t>>>;

// As snapshot_file, with the stack that holds the start at `stack`.
std::vector<std::uint8_t> snapshot_file_with_stack(const machine_program& program, std::uint16_t stack);

// As z80_snapshot_file, with SP at `stack` (the start is in the header),
// `banks` in their pages and `bank_m` poked at #5B5C (the 128K's record of
// its paging) when not 0.
std::vector<std::uint8_t> z80_snapshot_file_with(const machine_program& program, const z80_hardware& hardware,
                                                 std::uint16_t stack, const snapshot_banks& banks,
                                                 std::uint8_t bank_m);
