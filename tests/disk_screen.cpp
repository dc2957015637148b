/*
 * Turns a Spectrum bitmap back into text by cutting it into cells four pixels wide and matching
 * each cell's eight bytes against the disk font's glyphs.
 */
#include "tests/disk_screen.h"

#include "engine/disk.h"

#include <algorithm>

std::vector<std::string> disk_screen_text(const std::uint8_t* bitmap) {
    std::vector<std::string> lines;
    for (unsigned row = 0; row < disk_screen_rows; ++row) {
        std::string line;
        for (unsigned column = 0; column < disk_screen_columns; ++column) {
            std::uint8_t cell[8];
            for (unsigned k = 0; k < 8; ++k) {
                // The third, the pixel row and the character row, as the ULA lays its bitmap out.
                const std::uint8_t byte = bitmap[((row & 0x18) << 8) + ((row & 7) << 5) + (k << 8) + column / 2];
                // Two characters share a byte, and the font keeps its pixels in the high bits, so
                // the odd column is shifted up: 0x5A gives 0x50 and then 0xA0.
                cell[k] = static_cast<std::uint8_t>(column % 2 == 0 ? byte & 0xF0 : (byte & 0x0F) << 4);
            }
            char found = '\1';
            for (std::size_t glyph = 0; glyph < disk_font_glyphs; ++glyph) {
                if (std::equal(cell, cell + 8, disk_font().begin() + static_cast<long>(glyph * 8))) {
                    found = static_cast<char>(32 + glyph);
                }
            }
            line += found;
        }
        lines.push_back(line);
    }
    return lines;
}
