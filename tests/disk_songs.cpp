/*
 * Builds a long module from one 256-row pattern repeated at each position.
 */
#include "tests/disk_songs.h"

#include "builder/module_builder.h"

using namespace xm_builder;

std::vector<std::uint8_t> disk_long_module(int semitone, std::size_t positions) {
    module_spec song;
    song.channels = 2;
    song.tempo = 1;
    song.bpm = 255;
    song.orders.assign(positions, 0);
    song.patterns = {empty_pattern(256, 2)};
    for (std::uint16_t row = 0; row < 256; row += 8) {
        // Row 72 from semitone 0 is octave 4, semitone 9.
        set_cell(song.patterns[0], row, 0, note_cell(xm_note(3 + row / 64, (semitone + row / 8) % 12)));
    }
    return build_module(song);
}
