// Modules for the music disk's tests and its Fuse check, made with the module builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A long song: `positions` positions of a 256-row pattern with a note every
// eight rows, some 64 bytes of song a position (12.8K for 200).
std::vector<std::uint8_t> disk_long_module(int semitone, std::size_t positions = 200);
