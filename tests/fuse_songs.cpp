#include "tests/fuse_songs.h"

#include "tests/module_builder.h"

using namespace xm_builder;

namespace fuse_songs {

std::vector<std::uint8_t> check_song() {
    module_spec song;
    song.channels = 2;
    song.tempo = 3;
    song.bpm = 125;
    song.orders = {0};
    song.patterns = {empty_pattern(check_rows, 2)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 9)));
    const int steps[] = {0, 4, 7, 12, 16, 19, 24, 28, 31, 33, 29, 26, 21, 17, 14, 9, 5, 2};
    for (std::size_t row = held_rows; row < check_rows; ++row) {
        const std::size_t voice = row % 2;
        const int semitones = steps[row % (sizeof steps / sizeof steps[0])] + static_cast<int>(row / 36);
        set_cell(song.patterns[0], row, voice, note_cell(static_cast<std::uint8_t>(xm_note(2, 0) + semitones)));
        set_cell(song.patterns[0], row, 1 - voice, key_off_cell());
    }
    return build_module(song);
}

std::vector<std::uint8_t> silences_song() {
    module_spec song;
    song.channels = 2;
    song.tempo = 4;
    song.bpm = 125;
    song.orders = {0, 1};
    song.patterns = {empty_pattern(64, 2), empty_pattern(64, 2)};
    const int tune[] = {0, 7, 12, 5, 9, 2, 14, 4};
    for (std::size_t p = 0; p < 2; ++p) {
        pattern_spec& pattern = song.patterns[p];
        for (std::size_t row = 0; row < 64; row += 4) {
            const std::size_t at = (row / 4) % 8;
            switch ((row / 4 + p) % 4) {
                case 0:  // both start out of silence, one stops two rows on
                    set_cell(pattern, row, 0, note_cell(static_cast<std::uint8_t>(xm_note(3, 0) + tune[at])));
                    set_cell(pattern, row, 1, note_cell(static_cast<std::uint8_t>(xm_note(4, 0) + tune[7 - at])));
                    set_cell(pattern, row + 2, 1, key_off_cell());
                    break;
                case 1:  // voice 1 alone, then silence
                    set_cell(pattern, row, 0, key_off_cell());
                    set_cell(pattern, row, 1, note_cell(static_cast<std::uint8_t>(xm_note(5, 0) + tune[at])));
                    set_cell(pattern, row + 3, 1, key_off_cell());
                    break;
                case 2:  // two rows of silence, then voice 0
                    set_cell(pattern, row + 2, 0, note_cell(static_cast<std::uint8_t>(xm_note(2, 7) + tune[at])));
                    break;
                default:  // voice 0 stops as voice 1 goes on
                    set_cell(pattern, row, 1, note_cell(static_cast<std::uint8_t>(xm_note(3, 5) + tune[at])));
                    set_cell(pattern, row + 1, 0, key_off_cell());
                    set_cell(pattern, row + 3, 1, key_off_cell());
                    break;
            }
        }
    }
    return build_module(song);
}

std::vector<std::uint8_t> hits_song() {
    module_spec song;
    song.channels = 3;
    song.tempo = 5;
    song.bpm = 125;
    song.orders = {0};
    song.patterns = {empty_pattern(96, 3)};
    pattern_spec& pattern = song.patterns[0];
    const int tune[] = {0, 3, 7, 10, 12, 10, 7, 3};
    for (std::size_t row = 0; row < 96; ++row) {
        if (row % 2 == 0) set_cell(pattern, row, 1, note_cell(static_cast<std::uint8_t>(xm_note(4, 0) + tune[row / 2 % 8])));
        if (row % 8 == 0) set_cell(pattern, row, 0, note_cell(static_cast<std::uint8_t>(xm_note(2, 0) + tune[row / 8 % 8])));
        if (row % 4 == 3) set_cell(pattern, row, row % 16 == 15 ? 1 : 2, hit_cell());
        if (row % 32 == 20) {  // silence, then a hit out of it
            set_cell(pattern, row, 0, key_off_cell());
            set_cell(pattern, row, 1, key_off_cell());
        }
    }
    return build_module(song);
}

}  // namespace fuse_songs
