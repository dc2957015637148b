// The Spectrum player on an emulated Z80: what it writes to the beeper, tick
// by tick, is the preview's model of the song, and its timing is what the
// player's source states.
#include "engine/engine.h"
#include "builder/module_builder.h"
#include "tests/player_harness.h"
#include "tests/player_songs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace xm_builder;
using namespace player_songs;

namespace {

constexpr std::uint64_t tick_t_states = t_states_per_tick;

// A row start where both channels change to `code`, the `row`-th of its step.
row_start_path both_changing(std::uint8_t row, bool last_step, std::uint8_t code) {
    row_start_path path;
    path.row = row;
    path.last_step = last_step;
    path.set0 = path.set1 = true;
    path.code0 = path.code1 = code;
    return path;
}

module_spec two_channels(std::uint16_t rows, std::uint16_t tempo, std::uint16_t bpm, std::uint16_t channels = 2) {
    module_spec song;
    song.channels = channels;
    song.tempo = tempo;
    song.bpm = bpm;
    song.orders = {0};
    song.patterns = {empty_pattern(rows, channels)};
    return song;
}

const std::uint8_t c4 = xm_note(4, 0), e4 = xm_note(4, 4), g3 = xm_note(3, 7), a3 = xm_note(3, 9),
                   d5 = xm_note(5, 2), a_sharp1 = xm_note(1, 10), b7 = xm_note(7, 11);

}  // namespace

TEST(player, holds_notes_across_steps_and_stops_them_at_key_offs) {
    module_spec song = two_channels(32, 1, 125);
    pattern_spec& p = song.patterns[0];
    set_cell(p, 0, 0, note_cell(c4));
    set_cell(p, 11, 0, key_off_cell());
    set_cell(p, 14, 0, note_cell(e4));
    set_cell(p, 16, 0, note_cell(d5));
    set_cell(p, 0, 1, note_cell(g3));
    set_cell(p, 5, 1, note_cell(g3));
    set_cell(p, 9, 1, note_cell(a3));
    set_cell(p, 20, 1, key_off_cell());
    set_cell(p, 27, 1, note_cell(c4, 2));  // another instrument: silent for its row
    expect_player_plays_the_model(convert(build_module(song)));
}

TEST(player, plays_hits_in_long_and_short_rows) {
    struct tempo_case {
        std::uint16_t tempo, bpm;
    };
    // Rows of 7118 ticks (the noise ends inside), 1186 (exactly the noise) and 580.
    for (const tempo_case& c : {tempo_case{6, 125}, tempo_case{1, 125}, tempo_case{1, 255}}) {
        SCOPED_TRACE(c.tempo * 1000 + c.bpm);
        module_spec song = two_channels(24, c.tempo, c.bpm, 4);
        pattern_spec& p = song.patterns[0];
        set_cell(p, 0, 0, note_cell(c4));
        set_cell(p, 0, 1, note_cell(e4));
        set_cell(p, 3, 3, hit_cell());
        set_cell(p, 6, 2, hit_cell());
        set_cell(p, 7, 2, hit_cell());
        set_cell(p, 9, 0, note_cell(c4));  // after the hits, the same note starts afresh
        set_cell(p, 15, 3, hit_cell());     // the last row of a step
        set_cell(p, 16, 3, hit_cell());
        expect_player_plays_the_model(convert(build_module(song)));
    }
}

TEST(player, plays_finetuned_codes_at_both_ends_of_the_range) {
    // A#1 is code 254: E59 gives 255, E5A wraps to 0, E5B to 1. B-7 is 3: E57 gives 2, E56 1.
    module_spec song = two_channels(40, 1, 125);
    pattern_spec& p = song.patterns[0];
    const std::uint8_t fine[] = {8, 9, 10, 11, 7, 6, 8, 15};
    for (std::size_t i = 0; i < 8; ++i) {
        set_cell(p, i * 4, 0, finetuned_cell(a_sharp1, fine[i]));
        set_cell(p, i * 4 + 1, 1, finetuned_cell(i % 2 == 0 ? b7 : a_sharp1, fine[7 - i]));
        set_cell(p, i * 4 + 2, 1, finetuned_cell(b7, fine[i]));
    }
    expect_player_plays_the_model(convert(build_module(song)));
}

TEST(player, plays_a_song_of_255_distinct_blocks) {
    // One short note per step in channel 0, at each of the eight rows in turn
    // for 32 notes of distinct codes from A#1 up; channel 1's silent block is
    // the 255th.
    constexpr std::size_t steps = 254, steps_per_pattern = 32;
    module_spec layout = two_channels(8 * steps_per_pattern, 1, 255);
    layout.patterns.assign(8, empty_pattern(8 * steps_per_pattern, 2));
    layout.orders = {0, 1, 2, 3, 4, 5, 6, 7};
    for (std::size_t s = 0; s < steps; ++s) {
        pattern_spec& p = layout.patterns[s / steps_per_pattern];
        const std::size_t row = 8 * (s % steps_per_pattern) + s % 8;
        set_cell(p, row, 0, note_cell(static_cast<std::uint8_t>(a_sharp1 + s / 8)));
        if (s % 8 != 7) set_cell(p, row + 1, 0, key_off_cell());
    }
    const song_bytes song = convert(build_module(layout));
    ASSERT_EQ(song.blocks, 255u);
    expect_player_plays_the_model(song);
}

TEST(player, plays_the_bundled_example) {
    run_options off;
    off.interrupts_on = false;
    expect_player_plays_the_model(example_song(), off);
}

TEST(player, counts_rows_of_any_length) {
    // Around the counter's 256-tick stretches, the hit's 593 windows and the
    // longest row: tempo word 0 stands for 65536.
    const std::vector<std::vector<std::uint8_t>> blocks{{7, 7, 0, 9, 9, 9, 200, 3}, {44, 5, 44, 44, 5, 5, 1, 0}};
    for (const unsigned tempo_word : {1u, 2u, 3u, 127u, 128u, 129u, 130u, 256u, 592u, 593u, 594u, 595u, 721u, 722u, 0u}) {
        SCOPED_TRACE(tempo_word);
        expect_player_plays_the_model(song_data_of(static_cast<std::uint16_t>(tempo_word), {{1, 2}, {2, 1}}, blocks));
    }
}

TEST(player, costs_the_most_where_both_channels_change_to_code_3_as_a_block_is_found) {
    // The longest row start: both channels' codes changing to 3, whose marks
    // are worked out apart from the others', in row 6, which finds the next
    // step's second block.
    const song_bytes song = song_data_of(300, {{1, 1}, {1, 1}, {1, 1}}, {{5, 5, 5, 5, 5, 5, 3, 3}});
    expect_player_plays_the_model(song);
    const std::vector<std::uint64_t> costs = row_start_costs(song, request_for(song));
    ASSERT_FALSE(costs.empty());
    const std::uint64_t most = *std::max_element(costs.begin(), costs.end());
    EXPECT_EQ(most, row_start_t_states(both_changing(6, false, 3)));
    for (int row = 0; row < 8; ++row) {
        for (const bool last : {false, true}) {
            for (int code = 0; code < 256; ++code) {
                const auto path = both_changing(static_cast<std::uint8_t>(row), last, static_cast<std::uint8_t>(code));
                EXPECT_LE(row_start_t_states(path), most) << "row " << row << ", code " << code;
            }
        }
    }
    // What the player promises: no row start keeps the beeper waiting longer,
    // but the one that goes back to the first step when the song plays over
    // and over, here with both channels changing to code 3 in it: 590.
    EXPECT_LE(most, 600u);
    const song_bytes again = song_data_of(300, {{1, 1}, {1, 1}}, {{5, 5, 3, 3, 3, 3, 3, 3}});
    player_harness::play_request looping = request_for(again);
    looping.interrupts_on = false;
    looping.key_down_at = 3 * 16 * again.row_ticks * tick_t_states;
    looping.entry = player_entry::play_loop;
    const std::vector<std::uint64_t> looped = row_start_costs(again, looping);
    ASSERT_GT(looped.size(), 2u * 16u);
    row_start_path back = both_changing(2, true, 3);
    back.loops = true;
    EXPECT_EQ(row_start_t_states(back), 590u);
    // Row 2 of the last step, every time round: costs[r - 1] is row r's start.
    for (std::size_t row = 8 + 2; row <= looped.size(); row += 16) {
        EXPECT_EQ(looped[row - 1], row_start_t_states(back)) << "row " << row;
    }
    EXPECT_EQ(*std::max_element(looped.begin(), looped.end()), row_start_t_states(back));
    std::printf("[ player   ] a row start costs %llu to %llu T-states\n",
                static_cast<unsigned long long>(*std::min_element(costs.begin(), costs.end())),
                static_cast<unsigned long long>(most));
}

TEST(player, reads_block_numbers_as_the_data_holds_them) {
    // Block 255 lies 2040 bytes past the base; a 0 for channel 1 reads the
    // eight bytes below the first block, the order pairs' end.
    std::vector<std::vector<std::uint8_t>> blocks(255, std::vector<std::uint8_t>(8, 0));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (std::size_t r = 0; r < 8; ++r) blocks[b][r] = static_cast<std::uint8_t>((b * 8 + r) * 37 % 251 + 2);
    }
    expect_player_plays_the_model(song_data_of(40, {{255, 1}, {1, 255}, {128, 0}, {2, 254}}, blocks));
}

TEST(player, a_key_pressed_mid_song_stops_it_at_the_next_row) {
    const song_bytes song = example_song();
    const std::uint64_t key_at = 5'000'000;
    player_harness::play_request request = request_for(song);
    request.key_down_at = key_at;
    const player_harness::play_result played = player_harness::play(request);
    ASSERT_TRUE(played.returned);
    EXPECT_TRUE(played.after == played.before);
    // Whole rows, and the last of them the one the key came in.
    ASSERT_EQ(played.writes.size() % (2 * song.row_ticks), 0u);
    const std::uint64_t row_t_states = song.row_ticks * tick_t_states;
    EXPECT_GT(played.writes.back().t_state, key_at - row_t_states);
    const std::uint64_t most = row_start_t_states(both_changing(6, false, 3));
    EXPECT_LT(played.writes.back().t_state, key_at + row_t_states + most);
    EXPECT_LT(played.t_states, key_at + row_t_states + 2 * most);
}

TEST(player, a_key_held_when_it_starts_does_not_stop_it) {
    const song_bytes song = song_data_of(100, {{1, 1}, {1, 1}}, {{5, 6, 7, 8, 9, 10, 11, 12}});
    player_harness::play_request request = request_for(song);
    request.interrupts_on = false;
    request.key_down_at = 0;
    const player_harness::play_result played = player_harness::play(request);
    ASSERT_TRUE(played.returned);
    EXPECT_EQ(played.writes.size(), 2 * 16 * song.row_ticks);
}

TEST(player, plays_random_data_as_the_model_does) {
    // Any byte as a code, 44 often, short rows of any length, any block numbers.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int song = 0; song < 24; ++song) {
        SCOPED_TRACE(song);
        std::vector<std::vector<std::uint8_t>> blocks(1 + next(12), std::vector<std::uint8_t>(8, 0));
        for (auto& block : blocks) {
            for (std::uint8_t& code : block) code = next(4) == 0 ? hit_marker : static_cast<std::uint8_t>(next(256));
        }
        // Four pairs at least: block 0 (channel 1 only) then reads the order
        // list, as in any converted song, not the base word, whose bytes
        // depend on where the song lies.
        std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs(4 + next(4));
        for (auto& pair : pairs) {
            pair = {static_cast<std::uint8_t>(1 + next(static_cast<std::uint32_t>(blocks.size()))),
                    static_cast<std::uint8_t>(next(static_cast<std::uint32_t>(blocks.size()) + 1))};
        }
        expect_player_plays_the_model(song_data_of(static_cast<std::uint16_t>(1 + next(900)), pairs, blocks));
    }
}

TEST(player, sized_to_its_longest_row_writes_no_byte_past_its_tables) {
    // Around each count of stretches (a further one every 128 windows), the
    // hit's 593, a typical row and the longest: the tables sized to the
    // song's tempo word, what lies past them untouched.
    const std::vector<std::vector<std::uint8_t>> blocks{{7, 44, 0, 9, 9, 44, 200, 3}, {44, 5, 44, 44, 5, 5, 1, 0}};
    for (const unsigned tempo_word : {2u, 129u, 130u, 257u, 258u, 593u, 594u, 0x0de7u, 0u}) {
        SCOPED_TRACE(tempo_word);
        const song_bytes song = song_data_of(static_cast<std::uint16_t>(tempo_word), {{1, 2}, {2, 1}}, blocks);
        run_options options;
        options.placement.longest_row = static_cast<std::uint16_t>(tempo_word);
        expect_player_plays_the_model(song, options);
        player_harness::play_request request = request_for(song);
        request.placement = options.placement;
        request.keep_memory = true;
        const player_harness::play_result played = player_harness::play(request);
        ASSERT_TRUE(played.returned);
        const std::size_t end = options.placement.workspace + player_workspace_size(options.placement.longest_row);
        EXPECT_EQ(std::count(played.memory.begin() + static_cast<long>(end), played.memory.begin() + 0xFE00, 0),
                  0xFE00 - static_cast<long>(end));
    }
}
