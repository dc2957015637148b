/*
 * Builds song data from a converted module or from given order pairs and blocks, then holds the
 * player's recorded port writes against two models. One model gives the levels tick by tick, the
 * other each write with its T-state. Both rest on the row length kept beside the song's bytes, and
 * the comparisons index by it: two writes a tick, row_ticks ticks a row. The fullest check runs
 * the player on one machine after another and compares levels, then times.
 */
#include "tests/player_songs.h"

#include "convert/conversion.h"
#include "engine/engine.h"
#include "engine/song_data.h"
#include "preview/engine_model.h"
#include "xm/module_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace player_songs {

song_bytes convert(const std::vector<std::uint8_t>& module) {
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    // An error fails the test without leaving the function, so assembly still goes ahead with
    // whatever song came back.
    EXPECT_FALSE(converted.error);
    return song_bytes{assemble_song_data(converted.song), row_ticks_for(converted.song.tempo_word),
                      converted.song.packed.blocks.blocks.size()};
}

song_bytes example_song() {
    std::ifstream file(XM2TARV_SOURCE_DIR "/examples/example.xm", std::ios::binary);
    EXPECT_TRUE(file) << "examples/example.xm cannot be read";
    // Stays empty when the file cannot be read, and is still passed on to convert.
    const std::vector<std::uint8_t> module{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return convert(module);
}

song_bytes song_data_of(std::uint16_t tempo_word, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& pairs,
                        const std::vector<std::vector<std::uint8_t>>& blocks) {
    order_list orders;
    for (const auto& pair : pairs) {
        // Pairs count blocks from 1, the order list from 0: (1, 3) becomes (0, 2), and a 0 would
        // wrap to 255.
        orders.entries.push_back(order_entry{static_cast<std::uint8_t>(pair.first - 1),
                                             static_cast<std::uint8_t>(pair.second - 1)});
    }
    block_table table;
    for (const auto& codes : blocks) {
        // Zeroed first, so a shorter list of codes leaves zeros after it. No list may be longer
        // than a block, as the copy does not check.
        block b{};
        std::copy(codes.begin(), codes.end(), b.begin());
        table.blocks.push_back(b);
    }
    return song_bytes{assemble_song_data(converted_song{tempo_word, packed_song{table, orders}}),
                      row_ticks_for(tempo_word), blocks.size()};
}

std::vector<tick_levels> model_ticks(const song_bytes& song) {
    std::vector<tick_levels> ticks;
    play_song_levels(song.data, song.row_ticks, [&ticks](const level_run& run) {
        // A run of 3 ticks becomes three equal entries, so tick n can be looked up by index.
        ticks.insert(ticks.end(), run.ticks, tick_levels{run.level0 > 0, run.level1 > 0});
        return true;
    });
    return ticks;
}

std::vector<beeper_write> model_writes(const song_bytes& song, const machine_spec& machine, bool interrupts_on,
                                       player_call call) {
    std::vector<beeper_write> writes;
    machine_request request{song.data, static_cast<std::uint32_t>(song.row_ticks / 2), machine};
    set_machine_call(request, call);
    request.start.interrupts_on = interrupts_on;
    play_machine_writes(request, [&writes](const beeper_write& write) {
        writes.push_back(write);
        return true;
    });
    return writes;
}

// Accepts fewer writes than the model has, for a run cut short, and checks just those made. Writes
// alternate between the channels: write 5 is tick 2, channel 1.
void expect_levels(const std::vector<player_harness::port_write>& writes, const std::vector<tick_levels>& expected) {
    ASSERT_LE(writes.size(), 2 * expected.size());
    std::size_t wrong = 0, odd_values = 0;
    for (std::size_t w = 0; w < writes.size(); ++w) {
        const std::uint8_t value = writes[w].value;
        // A value that is neither level is counted here and then compared as low.
        if (value != 0 && value != player_level_high) ++odd_values;
        const bool high = value == player_level_high;
        const tick_levels& tick = expected[w / 2];
        if (high != (w % 2 == 0 ? tick.high0 : tick.high1) && wrong++ == 0) {
            ADD_FAILURE() << "first wrong level at write " << w << " (tick " << w / 2 << ", channel " << w % 2 << ")";
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(odd_values, 0u);
}

// The request must play this same song, since row_ticks decides where rows begin; it must not be
// 0.
std::vector<std::uint64_t> row_start_costs(const song_bytes& song, const player_harness::play_request& request) {
    const player_harness::play_result played = player_harness::play(request);
    std::vector<std::uint64_t> costs;
    // Starts at the second row: the first has no earlier tick to measure from.
    for (std::size_t t = song.row_ticks; 2 * t < played.writes.size(); t += song.row_ticks) {
        // From the last tick's first write to the new row's first write, less one plain tick: a
        // gap of 262 T-states with a 59 T-state tick gives 203.
        costs.push_back(played.writes[2 * t].t_state - played.writes[2 * t - 2].t_state - t_states_per_tick);
    }
    return costs;
}

// The request holds a reference to the song's data, so the song must outlive it.
player_harness::play_request request_for(const song_bytes& song) {
    return player_harness::play_request{song.data};
}

player_harness::play_request request_on(const song_bytes& song, const machine_spec& machine,
                                        const run_options& options) {
    player_harness::play_request request = request_for(song);
    request.song_address = options.song_address;
    request.interrupts_on = options.interrupts_on;
    request.placement = options.placement;
    request.machine = &machine;
    // Harmless on a machine whose contended_from is 0: the harness then adds no waits.
    request.ula_waits = true;
    request.call_in_frame = call_in_frame_of(options.call);
    if (options.call == player_call::joystick) {
        request.entry = player_entry::play_with_stops;
        request.mode = joystick_call_mode;
        request.key_rows = joystick_call_keys >> 8;
        request.key_mask = joystick_call_keys & 0xFF;
        // Becomes DE at the call; routine_bytes stays empty, so nothing is copied there.
        request.routine = 0;
    }
    return request;
}

void expect_player_plays_the_model(const song_bytes& song, const run_options& options, const machine_table& machines) {
    // Worked out once, as the levels do not depend on the machine; the timed writes are modelled
    // afresh for each.
    const std::vector<tick_levels> expected = model_ticks(song);
    for (const machine_spec& machine : machines) {
        if (!has_frame(machine)) continue;
        SCOPED_TRACE(machine.name);
        const player_harness::play_result played = player_harness::play(request_on(song, machine, options));
        ASSERT_TRUE(played.returned);
        EXPECT_TRUE(played.after == played.before) << "registers or interrupts not restored";
        EXPECT_EQ(played.odd_io, 0u);
        // Must match exactly here, because expect_levels would let a shorter run pass.
        ASSERT_EQ(played.writes.size(), 2 * expected.size());
        expect_levels(played.writes, expected);
        const std::vector<beeper_write> timed = model_writes(song, machine, options.interrupts_on, options.call);
        ASSERT_EQ(timed.size(), played.writes.size());
        std::size_t wrong_levels = 0, wrong_times = 0;
        for (std::size_t w = 0; w < played.writes.size(); ++w) {
            const player_harness::port_write& write = played.writes[w];
            // With 100 ticks a row, write 2605 is tick 1302, so row 13, tick 2; step_row then gets
            // 1 and 5.
            const std::size_t r = w / 2 / song.row_ticks;
            if ((write.value == player_level_high) != timed[w].high && wrong_levels++ == 0) {
                const engine_row codes = step_row(song.data, r / 8, r % 8);
                ADD_FAILURE() << "the machine model's first wrong level at write " << w << " (row " << r
                              << " codes " << int(codes.code0) << "," << int(codes.code1) << ")";
            }
            // Times must agree to the T-state, ULA waits included.
            if (write.t_state != timed[w].t_state && wrong_times++ == 0) {
                ADD_FAILURE() << "first wrong time at write " << w << " (tick " << w / 2 % song.row_ticks
                              << " of row " << r << "): player " << write.t_state << ", model "
                              << timed[w].t_state;
            }
        }
        EXPECT_EQ(wrong_levels, 0u);
        EXPECT_EQ(wrong_times, 0u);
    }
}

}  // namespace player_songs
