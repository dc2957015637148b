// The Z80's order for a 16-bit word, in memory and in the Spectrum's files:
// the low byte first.
#pragma once

#include <cstdint>
#include <vector>

// Appends the low 16 bits of `value`, low byte first.
inline void put_word(std::vector<std::uint8_t>& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}
