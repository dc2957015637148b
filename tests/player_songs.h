// Songs for the player's tests on the emulated Z80, what the engine model
// makes of them, and the harness's call set up for them.
#pragma once

#include "engine/player_timing.h"
#include "preview/machine_model.h"
#include "tests/player_harness.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace player_songs {

// A song as the player reads it, with its row length and block count.
struct song_bytes {
    std::vector<std::uint8_t> data;
    std::uint64_t row_ticks = 0;
    std::size_t blocks = 0;
};

// A module converted; a conversion that fails fails the test.
song_bytes convert(const std::vector<std::uint8_t>& module);

// examples/example.xm converted; a file that cannot be read fails the test.
song_bytes example_song();

// Song data from hand-picked pairs of 1-based block numbers (as the data
// holds them, 0 being a wrapped 256) and blocks, laid out by the writer.
song_bytes song_data_of(std::uint16_t tempo_word, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& pairs,
                        const std::vector<std::vector<std::uint8_t>>& blocks);

// Each tick's levels as the engine model plays the song.
struct tick_levels {
    bool high0 = false;
    bool high1 = false;
};
std::vector<tick_levels> model_ticks(const song_bytes& song);

// The machine model's writes for the song called through `play` (or as the
// machine files' `call` calls it), as the harness calls it into a frame of `machine`.
std::vector<beeper_write> model_writes(const song_bytes& song, const machine_spec& machine, bool interrupts_on,
                                       player_call call = player_call::play);

// Fails the test unless the writes are the model's ticks from the first,
// two a tick (channel 0's, then channel 1's), each #10 or #00: as many as
// there are, which must not be more than the ticks.
void expect_levels(const std::vector<player_harness::port_write>& writes, const std::vector<tick_levels>& expected);

// The player's gaps between one tick's first write and the next, beyond a
// tick's 59 T-states, at every row start of the song played as `request`
// (after the first row), with no wait of the ULA.
std::vector<std::uint64_t> row_start_costs(const song_bytes& song, const player_harness::play_request& request);

// How a test calls the player: through `play`, or as the machine files'
// `call` does (for the joystick, play_with_stops with their A, BC and DE).
struct run_options {
    bool interrupts_on = true;
    player_placement placement{};
    std::uint16_t song_address = 0x8400;
    player_call call = player_call::play;
};

// The harness set up as `machine` (its ULA's waits, where the call falls in its frame).
player_harness::play_request request_on(const song_bytes& song, const machine_spec& machine, const run_options& options);

// Plays the song on the emulated machine, as the ULA of each Spectrum in
// `machines` makes it wait, and checks every write against the models: its
// level against the engine model's tick, its T-state against the machine
// model's.
void expect_player_plays_the_model(const song_bytes& song, const run_options& options = {},
                                   const machine_table& machines = {});

// The harness's call of `play` for the song, at #8400, interrupts on, no key:
// set the fields that differ by name.
player_harness::play_request request_for(const song_bytes& song);

}  // namespace player_songs
