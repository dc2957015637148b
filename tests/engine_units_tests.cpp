// Note codes and the tempo word in engine units.
#include "convert/engine_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct captured_sink {
    std::vector<std::string> lines;
    message_sink sink{[this](const std::string& line) { lines.push_back(line); }};
};

}  // namespace

TEST(note_codes, match_the_engine_table) {
    // Octaves 0 to 7, semitones C to B.
    const std::uint8_t expected[8][12] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 254, 240},
        {226, 214, 202, 190, 179, 169, 160, 151, 142, 134, 127, 120},
        {113, 107, 101, 95, 89, 84, 80, 75, 71, 67, 63, 60},
        {56, 53, 50, 47, 45, 42, 40, 37, 35, 33, 31, 30},
        {28, 26, 25, 23, 22, 21, 20, 18, 17, 16, 15, 15},
        {14, 13, 12, 11, 11, 10, 10, 9, 8, 8, 7, 7},
        {7, 6, 6, 5, 5, 5, 5, 4, 4, 4, 3, 3},
    };
    const note_code_table table = build_note_codes();
    for (int octave = 0; octave < 8; ++octave) {
        for (int semitone = 0; semitone < 12; ++semitone) {
            EXPECT_EQ(table[static_cast<std::size_t>(octave * 12 + semitone)], expected[octave][semitone])
                << "octave " << octave << " semitone " << semitone;
        }
    }
}

TEST(note_codes, never_hold_the_hit_marker) {
    const note_code_table table = build_note_codes();
    for (std::uint8_t code : table) EXPECT_NE(code, hit_marker);
    EXPECT_EQ(table[52], 45);  // E-4 comes out at 44.99 and moves up one
}

TEST(tempo_word, follows_tempo_and_bpm) {
    struct tempo_case {
        std::uint16_t tempo;
        std::uint16_t bpm;
        std::int32_t word;
        bool warns;
    };
    const std::vector<tempo_case> cases = {
        {6, 125, 3559, false},
        {3, 125, 1779, false},
        {6, 150, 2966, false},
        {1, 255, 290, false},
        {31, 32, 71835, true},  // above 65536
        {0, 125, 0, true},      // below 1
        {6, 0, INT32_MIN, true},          // infinite
        {0, 0, INT32_MIN, true},          // not a number
        {65535, 1, INT32_MIN, true},      // beyond the 32-bit range
        {65535, 65535, 74152, true},
        {1, 2, 37076, false},
        {1, 65535, 1, false},      // 1.13: the lowest word that passes
        {251, 284, 65536, false},  // the upper bound itself passes
        {213, 241, 65537, true},   // the first word above it warns
    };
    for (const tempo_case& c : cases) {
        captured_sink out;
        EXPECT_EQ(compute_tempo_word(c.tempo, c.bpm, out.sink), c.word) << c.tempo << "/" << c.bpm;
        const std::vector<std::string> expected_lines =
            c.warns ? std::vector<std::string>{"Warning: Tempo or BPM is out of range\n"} : std::vector<std::string>{};
        EXPECT_EQ(out.lines, expected_lines) << c.tempo << "/" << c.bpm;
    }
}
