// Writes the bundled example song, example.xm: a short intro under the
// engine's conventions (melody in channel 0 and bass in channel 1 with
// instrument 1, hits as instrument 2 at C-4 in channel 3, a key-off and an
// E5x finetune), four positions over three 32-row patterns.
#include "builder/module_builder.h"

#include <cstdio>

using namespace xm_builder;

namespace {

constexpr std::uint16_t channels = 4;
constexpr std::uint16_t rows = 32;
enum semitone { C = 0, D = 2, E = 4, F = 5, G = 7, A = 9, B = 11 };

// Bass on the beat and hits on every eighth row, shared by all patterns.
void lay_rhythm(pattern_spec& pattern, int bass_root) {
    for (std::size_t row = 0; row < rows; row += 4) {
        const int semitone = row % 16 < 8 ? bass_root : bass_root + 7;
        set_cell(pattern, row, 1, note_cell(xm_note(2, semitone)));
    }
    for (std::size_t row = 0; row < rows; row += 8) set_cell(pattern, row, 3, hit_cell());
}

pattern_spec melody_pattern(const int (&line)[8], int bass_root) {
    pattern_spec pattern = empty_pattern(rows, channels);
    lay_rhythm(pattern, bass_root);
    for (std::size_t step = 0; step < 8; ++step) {
        if (line[step] >= 0) set_cell(pattern, step * 4, 0, note_cell(xm_note(4, line[step])));
    }
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "example.xm";
    const int opening[8] = {C, E, G, E, F, A, G, -1};
    const int answer[8] = {E, G, B, G, A, F, D, -1};
    const int ending[8] = {C, -1, G, -1, E, -1, C, -1};

    module_spec song;
    song.channels = channels;
    song.tempo = 6;
    song.bpm = 125;
    song.orders = {0, 1, 0, 2};
    song.patterns = {melody_pattern(opening, C), melody_pattern(answer, G), melody_pattern(ending, C)};
    // A slightly flattened note (E54) at the turn of the answer, and the last
    // note of the song cut short with a key-off.
    set_cell(song.patterns[1], 20, 0, finetuned_cell(xm_note(4, A), 4));
    set_cell(song.patterns[2], 28, 0, key_off_cell());
    set_cell(song.patterns[2], 28, 1, key_off_cell());

    if (!write_file(path, build_module(song))) {
        std::printf("Error: Can't write file %s\n", path);
        return 1;
    }
    return 0;
}
