/*
 * Builds the module descriptions the benchmarks run on: an ordinary song, a variant of it with
 * other orders and tempo, and two that push a limit, distinct blocks in one and channel count in
 * the other. Random choices come from one seeded sequence, so an added or moved draw changes those
 * after it. Callers turn the descriptions into module bytes.
 */
#include "bench/bench_songs.h"

#include "convert/engine_units.h"

#include <cstdint>
#include <vector>

using namespace xm_builder;

namespace bench_songs {

namespace {

// A small fixed-seed generator, so every run writes the same modules.
struct lcg {
    std::uint32_t state;
    // The state wraps modulo 2^32, where the low bits repeat soonest, so the lowest eight are
    // dropped. `bound` must not be 0; results run from 0 to bound - 1.
    std::uint32_t next(std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

// XM notes whose codes differ from each other and from silence, lowest first.
std::vector<std::uint8_t> notes_of_distinct_codes() {
    const note_code_table codes = build_note_codes();
    std::vector<std::uint8_t> notes;
    std::vector<bool> seen(256, false);
    // Entry n belongs to note n + 1. Notes 1 to 22 have code 0 and drop out, so the list opens
    // with note 23, code 254.
    for (std::size_t n = 0; n < codes.size(); ++n) {
        if (codes[n] == 0 || seen[codes[n]]) continue;
        seen[codes[n]] = true;
        notes.push_back(static_cast<std::uint8_t>(n + 1));
    }
    return notes;
}

// One of eight phrases of a voice for an eight-row step: songs repeat material.
cell_spec phrase_cell(std::size_t phrase, std::size_t row, std::size_t voice) {
    if ((row + phrase) % 2 == 1) return cell_spec{};  // held
    // Voice 0 stays in notes 37 to 48 and voice 1 in 49 to 60: phrase 1, row 3, voice 1 gives 37 +
    // 12 + 14 % 12 = 51.
    const auto note = static_cast<std::uint8_t>(37 + voice * 12 + (phrase * 5 + row * 3) % 12);
    cell_spec cell = note_cell(note);
    cell.volume = 0x40;
    return cell;
}

}  // namespace

module_spec typical_song() {
    lcg random{12345};
    module_spec song;
    song.channels = 8;
    song.tempo = 6;
    song.bpm = 125;
    for (int p = 0; p < 46; ++p) {
        pattern_spec pattern = empty_pattern(64, 8);
        for (std::size_t step = 0; step < 8; ++step) {
            const std::size_t phrases[2] = {random.next(8), random.next(8)};
            for (std::size_t row = 0; row < 8; ++row) {
                for (std::size_t voice = 0; voice < 2; ++voice) {
                    set_cell(pattern, step * 8 + row, voice, phrase_cell(phrases[voice], row, voice));
                }
            }
        }
        // The other channels: drums, hits and effects, half of the cells filled.
        for (std::size_t row = 0; row < 64; ++row) {
            for (std::size_t channel = 2; channel < 8; ++channel) {
                // Draws of 0 to 59 leave the cell empty, so about 40 in 100 get a note; a third of
                // those also get an effect.
                if (random.next(100) < 60) continue;
                cell_spec cell = note_cell(static_cast<std::uint8_t>(1 + random.next(96)),
                                           static_cast<std::uint8_t>(2 + random.next(6)));
                if (random.next(3) == 0) {
                    cell.effect = static_cast<std::uint8_t>(random.next(16));
                    cell.param = static_cast<std::uint8_t>(random.next(256));
                }
                set_cell(pattern, row, channel, cell);
            }
        }
        song.patterns.push_back(pattern);
    }
    // Plays each pattern once in order, then 17 more at random, so no pattern goes unplayed.
    for (int position = 0; position < 63; ++position) {
        song.orders.push_back(static_cast<std::uint8_t>(position < 46 ? static_cast<std::uint32_t>(position) : random.next(46)));
    }
    song.sample_bytes = 200 * 1024;
    return song;
}

module_spec preview_song(std::size_t positions, std::uint16_t tempo) {
    module_spec song = typical_song();
    const std::vector<std::uint8_t> orders = song.orders;
    song.orders.clear();
    // The modulo restarts the 63 orders when they run out: 156 positions are two full rounds and
    // the first 30 again.
    for (std::size_t position = 0; position < positions; ++position) song.orders.push_back(orders[position % orders.size()]);
    song.tempo = tempo;
    return song;
}

module_spec largest_song(std::size_t positions) {
    const std::vector<std::uint8_t> notes = notes_of_distinct_codes();
    const std::size_t base = notes.size();
    module_spec song;
    song.channels = 32;
    song.tempo = 3;
    song.bpm = 255;
    std::size_t block_number = 0;
    for (std::size_t p = 0; p < positions; ++p) {
        pattern_spec pattern = empty_pattern(256, 32);
        pattern.packing = cell_packing::full;
        for (std::size_t step = 0; step < 32; ++step) {
            for (std::size_t voice = 0; voice < 2; ++voice, ++block_number) {
                // The block's number written in base `base`, one digit a row: all blocks differ.
                std::size_t digits = block_number;
                // Lowest digit first: block 1 is notes[1], then seven times notes[0]. Different
                // notes here have different codes, so the packer cannot merge two blocks.
                for (std::size_t row = 0; row < 8; ++row, digits /= base) {
                    set_cell(pattern, step * 8 + row, voice, note_cell(notes[digits % base]));
                }
            }
        }
        for (std::size_t row = 0; row < 256; ++row) {
            for (std::size_t channel = 2; channel < 32; ++channel) {
                cell_spec cell = note_cell(static_cast<std::uint8_t>(1 + (row * 7 + channel) % 96), 3);
                cell.volume = 0x30;
                set_cell(pattern, row, channel, cell);
            }
        }
        song.patterns.push_back(pattern);
        // A byte numbers at most 256 patterns, so `positions` must not exceed 256.
        song.orders.push_back(static_cast<std::uint8_t>(p));
    }
    return song;
}

module_spec widest_song() {
    module_spec song;
    song.channels = 65535;
    // The cells are discarded on the next line, so one channel is enough to build with. Played 256
    // times, the 256 rows make 65536, the most the conversion accepts.
    song.patterns = {empty_pattern(256, 1)};
    song.patterns[0].data = std::vector<std::uint8_t>();
    song.orders.assign(256, 0);
    return song;
}

}  // namespace bench_songs
