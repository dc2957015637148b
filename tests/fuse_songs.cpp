#include "tests/fuse_songs.h"

#include "builder/module_builder.h"

#include <utility>

using namespace xm_builder;

namespace {

// A song of two voices and the hits' channel at `tempo` and `bpm`, playing `orders`.
module_spec voices_and_hits(std::uint16_t tempo, std::uint16_t bpm, std::vector<std::uint8_t> orders) {
    module_spec song;
    song.channels = 3;
    song.tempo = tempo;
    song.bpm = bpm;
    song.orders = std::move(orders);
    return song;
}

// A held note for the warble, then one voice at a time, a new note every
// row, over three octaves: rows of 3559 ticks (tempo 3, BPM 125), 22 s in all.
constexpr std::size_t held_rows = 16;
constexpr std::size_t check_rows = 184;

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

// What one row of a gaps song's step does; the voices hold what they had
// unless a row changes them.
enum class gap_row { note0, note1, both, off0, off1, off_both, hit_alone, hit_over1, hit_in1, hold };

// Eight-row steps of a game song's kind, short rows (tempo 3, BPM 140: 53 ms,
// as most game songs have): a voice stopping while the other plays on, rows
// of silence, hits after silence, over a held note and in channel 1, two hits
// in a row, and notes that start out of silence.
std::vector<std::uint8_t> gaps_song() {
    const gap_row steps[][8] = {
        {gap_row::note0, gap_row::hold, gap_row::note1, gap_row::hold, gap_row::off0, gap_row::hold, gap_row::off1,
         gap_row::hold},
        {gap_row::hit_alone, gap_row::hold, gap_row::note0, gap_row::hit_over1, gap_row::note1, gap_row::hit_over1,
         gap_row::off_both, gap_row::hold},
        {gap_row::both, gap_row::hold, gap_row::off1, gap_row::note1, gap_row::hit_in1, gap_row::note1,
         gap_row::off_both, gap_row::hit_alone},
        {gap_row::hit_alone, gap_row::hit_alone, gap_row::hold, gap_row::note1, gap_row::off1, gap_row::note0,
         gap_row::off0, gap_row::hold},
    };
    constexpr std::size_t rounds = 6;
    constexpr std::size_t step_count = sizeof steps / sizeof steps[0];
    const std::uint16_t rows = static_cast<std::uint16_t>(rounds * step_count * 8);
    module_spec song = voices_and_hits(3, 140, {0});
    song.patterns = {empty_pattern(rows, 3)};
    pattern_spec& pattern = song.patterns[0];
    // Notes walk up and down over five octaves so that every row has its own pitch.
    unsigned walk = 7;
    const auto next_note = [&walk]() {
        walk = (walk * 37 + 11) % 61;
        return static_cast<std::uint8_t>(xm_note(2, 0) + static_cast<int>(walk));
    };
    for (std::size_t row = 0; row < rows; ++row) {
        switch (steps[(row / 8) % step_count][row % 8]) {
        case gap_row::note0: set_cell(pattern, row, 0, note_cell(next_note())); break;
        case gap_row::note1: set_cell(pattern, row, 1, note_cell(next_note())); break;
        case gap_row::both:
            set_cell(pattern, row, 0, note_cell(next_note()));
            set_cell(pattern, row, 1, note_cell(next_note()));
            break;
        case gap_row::off0: set_cell(pattern, row, 0, key_off_cell()); break;
        case gap_row::off1: set_cell(pattern, row, 1, key_off_cell()); break;
        case gap_row::off_both:
            set_cell(pattern, row, 0, key_off_cell());
            set_cell(pattern, row, 1, key_off_cell());
            break;
        case gap_row::hit_alone:
        case gap_row::hit_over1: set_cell(pattern, row, 2, hit_cell()); break;
        case gap_row::hit_in1: set_cell(pattern, row, 1, hit_cell()); break;
        case gap_row::hold: break;
        }
    }
    return build_module(song);
}

// Long rows (tempo 8, BPM 100: 200 ms): both voices held over many rows, the
// lowest and highest notes the engine plays, finetuned notes, hits whose
// burst is followed by a long silence, and half of the rows silent.
std::vector<std::uint8_t> slow_song() {
    constexpr std::uint16_t rows = 64;
    module_spec song = voices_and_hits(8, 100, {0});
    song.patterns = {empty_pattern(rows, 3)};
    pattern_spec& pattern = song.patterns[0];
    const auto place = [&pattern](std::size_t row, std::size_t channel, cell_spec cell) {
        set_cell(pattern, row, channel, cell);
    };
    place(0, 0, note_cell(xm_note(1, 10)));  // A#1, the lowest
    place(0, 1, note_cell(xm_note(3, 10)));
    place(6, 0, key_off_cell());
    place(6, 1, key_off_cell());
    place(8, 2, hit_cell());
    place(12, 1, note_cell(xm_note(7, 11)));  // B-7, the highest
    place(16, 1, key_off_cell());
    place(16, 0, finetuned_cell(xm_note(4, 0), 0));
    place(18, 0, finetuned_cell(xm_note(4, 0), 15));
    place(20, 0, key_off_cell());
    place(24, 2, hit_cell());
    place(25, 2, hit_cell());
    place(28, 0, note_cell(xm_note(5, 4)));
    place(28, 1, note_cell(xm_note(3, 7)));  // held alone from row 36: a warble to measure
    place(36, 0, key_off_cell());
    place(40, 1, key_off_cell());
    place(44, 0, note_cell(xm_note(2, 2)));
    place(46, 2, hit_cell());
    place(48, 0, key_off_cell());
    place(52, 1, note_cell(xm_note(6, 1)));
    place(56, 1, key_off_cell());
    place(60, 2, hit_cell());
    return build_module(song);
}

// A longer song, some 51 s over ten order positions of three 64-row
// patterns (tempo 4, BPM 125: 80 ms rows), as a game's tune goes: in each,
// one voice holds a note over a quiet passage while hits fall on it, a
// melody runs over a held bass, both voices stop, and the other voice holds
// a note alone while the first plays short notes after it; each pattern a
// key of its own.
std::vector<std::uint8_t> long_song() {
    constexpr std::uint16_t rows = 64;
    module_spec song = voices_and_hits(4, 125, {0, 1, 2, 0, 1, 2, 1, 0, 2, 0});
    for (int key = 0; key < 3; ++key) {
        pattern_spec pattern = empty_pattern(rows, 3);
        const auto note = [key](int octave, int semitone) {
            return note_cell(static_cast<std::uint8_t>(xm_note(octave, semitone) + 5 * key));
        };
        // Rows 0-15: channel 1 holds alone, hits over it at rows 4 and 12.
        set_cell(pattern, 0, 1, note(4, 9));
        set_cell(pattern, 4, 2, hit_cell());
        set_cell(pattern, 12, 2, hit_cell());
        // Rows 16-31: a melody in channel 0, a note every two rows, over a held bass.
        set_cell(pattern, 16, 1, note(2, 4));
        const int melody[] = {0, 4, 7, 12, 11, 7, 5, 2};
        for (std::size_t i = 0; i < 8; ++i) set_cell(pattern, 16 + 2 * i, 0, note(5, melody[i]));
        // Rows 32-35: silence; a hit alone at 34.
        set_cell(pattern, 32, 0, key_off_cell());
        set_cell(pattern, 32, 1, key_off_cell());
        set_cell(pattern, 34, 2, hit_cell());
        // Rows 36-51: channel 0 holds alone; rows 52-63: channel 1's short notes, a hit among them.
        set_cell(pattern, 36, 0, note(5, 2));
        set_cell(pattern, 52, 0, key_off_cell());
        for (std::size_t row = 52; row < rows; row += 3) set_cell(pattern, row, 1, note(3, static_cast<int>(row % 12)));
        set_cell(pattern, 58, 2, hit_cell());
        song.patterns.push_back(pattern);
    }
    return build_module(song);
}

}  // namespace

std::vector<std::string> fuse_song_names() {
    return {"check", "gaps", "slow", "long"};
}

std::vector<std::uint8_t> fuse_song(const std::string& name) {
    if (name == "check") return check_song();
    if (name == "gaps") return gaps_song();
    if (name == "slow") return slow_song();
    if (name == "long") return long_song();
    return {};
}
