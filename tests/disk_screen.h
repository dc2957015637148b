// The music disk's menu read back from a Spectrum screen through the font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The screen's bitmap (6144 bytes from #4000) read through the disk's font:
// 24 lines of 64 characters, '\1' where a cell is no glyph of it.
std::vector<std::string> disk_screen_text(const std::uint8_t* bitmap);
