// The player's entry points on an emulated Z80: where it and the song may
// lie, interrupts at its start, play_loop and play_with's keys.
#include "engine/engine.h"
#include "tests/player_harness.h"
#include "tests/player_songs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace player_songs;

namespace {

constexpr std::uint64_t tick_t_states = t_states_per_tick;

}  // namespace

TEST(player_placement, plays_the_same_wherever_it_and_the_song_lie) {
    struct placement_case {
        const char* what;
        player_placement placement;
        std::uint16_t song;
    };
    const placement_case cases[] = {
        {"the usual place", player_placement{0x8000, 0xF000}, 0x8400},
        {"at #C000, its tables below", player_placement{0xC000, 0xB000}, 0x8000},
    };
    const song_bytes song = example_song();
    for (const placement_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_options options;
        options.placement = c.placement;
        options.song_address = c.song;
        expect_player_plays_the_model(song, options);
    }
}

TEST(player_placement, a_song_in_contended_memory_is_held_only_at_row_starts_up_to_6_t_states_a_read) {
    // What the README promises a song below #8000: the ULA holds the player
    // only where it reads the song, two or three bytes at a row start, each
    // up to 6 T-states; the player's path is the same as for a song above.
    const song_bytes song = example_song();
    player_harness::play_request uncontended = request_for(song);
    uncontended.interrupts_on = false;
    const player_harness::play_result reference = player_harness::play(uncontended);
    ASSERT_TRUE(reference.returned);
    const std::size_t row_writes = 2 * song.row_ticks;
    for (const char* name : {"48k", "128k"}) {
        SCOPED_TRACE(name);
        run_options options;
        options.interrupts_on = false;
        options.song_address = 0x6000;
        const player_harness::play_result played =
            player_harness::play(request_on(song, *machine_named(name), options));
        ASSERT_TRUE(played.returned);
        ASSERT_EQ(played.writes.size(), reference.writes.size());
        expect_levels(played.writes, model_ticks(song));
        std::size_t moved = 0;
        for (std::size_t w = 0; w < played.writes.size(); ++w) {
            if (played.writes[w].t_state - played.writes[w].waited != reference.writes[w].t_state) ++moved;
        }
        EXPECT_EQ(moved, 0u) << "writes that the waits alone do not explain";
        // Each read's row start: the writes before it, a whole number of rows.
        std::vector<std::size_t> reads(played.writes.size() / row_writes + 1, 0);
        std::uint64_t held = 0;
        for (const player_harness::memory_access& access : played.contended) {
            const auto before = static_cast<std::size_t>(
                std::upper_bound(played.writes.begin(), played.writes.end(), access.t_state,
                                 [](std::uint64_t t, const player_harness::port_write& write) { return t < write.t_state; }) -
                played.writes.begin());
            EXPECT_EQ(before % row_writes, 0u) << "a read inside a row, at " << access.t_state;
            EXPECT_LE(access.wait, 6u);
            ++reads[before / row_writes];
            held += access.wait;
        }
        EXPECT_GT(held, 0u) << "the ULA never held a read: the case shows nothing";
        // The start reads the song's header and first pair besides its first row's codes.
        for (std::size_t row = 1; row < reads.size(); ++row) EXPECT_LE(reads[row], 3u) << "row " << row;
        EXPECT_EQ(*std::max_element(reads.begin() + 1, reads.end()), 3u);
    }
}

TEST(player_interrupts, come_back_as_they_were_whenever_an_interrupt_comes) {
    // One interrupt at each of the first 20 instruction boundaries: the
    // interrupt routine runs while they are on, and an NMOS Z80 that takes it
    // right after LD A,I reads them as off there.
    const song_bytes song = song_data_of(100, {{1, 2}, {2, 1}}, {{5, 6, 7, 8, 9, 10, 11, 12}, {0, 3, 3, 0, 44, 0, 9, 9}});
    const std::vector<tick_levels> expected = model_ticks(song);
    std::size_t taken = 0;
    for (const bool on : {true, false}) {
        for (int boundary = 0; boundary < 20; ++boundary) {
            SCOPED_TRACE(std::string(on ? "on, " : "off, ") + std::to_string(boundary));
            player_harness::play_request request = request_for(song);
            request.interrupts_on = on;
            request.interrupt_after = boundary;
            const player_harness::play_result played = player_harness::play(request);
            ASSERT_TRUE(played.returned);
            EXPECT_TRUE(played.after == played.before) << "interrupts " << played.after.iff1 << played.after.iff2;
            if (!on) {
                EXPECT_FALSE(played.interrupted);
            }
            taken += played.interrupted ? 1 : 0;
            ASSERT_EQ(played.writes.size(), 2 * expected.size());
            expect_levels(played.writes, expected);
        }
    }
    // The interrupt is taken before the player turns interrupts off, the
    // LD A,I among those boundaries.
    EXPECT_GE(taken, 6u);
}

TEST(player_entries, play_loop_plays_the_song_over_until_a_key) {
    const song_bytes song = song_data_of(60, {{1, 2}, {2, 1}}, {{5, 6, 7, 8, 9, 10, 11, 12}, {0, 3, 3, 0, 44, 0, 9, 9}});
    // The same song written out three times over is what the loop plays.
    const song_bytes thrice =
        song_data_of(60, {{1, 2}, {2, 1}, {1, 2}, {2, 1}, {1, 2}, {2, 1}},
                     {{5, 6, 7, 8, 9, 10, 11, 12}, {0, 3, 3, 0, 44, 0, 9, 9}});
    const std::vector<tick_levels> expected = model_ticks(thrice);
    // The key comes in the third time round, in its fourth row: when the
    // machine model puts that row's first write.
    const std::vector<beeper_write> timed = model_writes(thrice, *machine_named("plus3"), false);
    const std::size_t key_write = 2 * (2 * 16 + 3) * song.row_ticks;
    ASSERT_LT(key_write, timed.size());
    player_harness::play_request request = request_for(song);
    request.interrupts_on = false;
    request.key_down_at = timed[key_write].t_state;
    request.entry = player_entry::play_loop;
    const player_harness::play_result played = player_harness::play(request);
    ASSERT_TRUE(played.returned);
    EXPECT_TRUE(played.after == played.before);
    // It stops at the row start after the key: the fourth row played whole.
    ASSERT_EQ(played.writes.size(), 2 * (2 * 16 + 4) * song.row_ticks);
    expect_levels(played.writes, expected);
}

TEST(player_entries, play_with_reads_the_keys_it_is_given) {
    const song_bytes song = song_data_of(100, {{1, 1}, {1, 1}}, {{5, 6, 7, 8, 9, 10, 11, 12}});
    const std::size_t whole = 2 * 16 * song.row_ticks;
    struct key_case {
        const char* what;
        std::uint8_t rows, mask, key_half_row;
        bool stops;
    };
    const key_case cases[] = {
        {"the key's half-row and bit", 0xFE, 0x01, 0x01, true},
        {"another bit of that half-row", 0xFE, 0x02, 0x01, false},
        {"another half-row", 0x7F, 0x1F, 0x01, false},
        {"no key at all", 0x00, 0x00, 0x01, false},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.what);
        player_harness::play_request request = request_for(song);
        request.key_down_at = 3 * song.row_ticks * tick_t_states;
        request.entry = player_entry::play_with;
        request.key_rows = c.rows;
        request.key_mask = c.mask;
        request.key_half_row = c.key_half_row;
        const player_harness::play_result played = player_harness::play(request);
        ASSERT_TRUE(played.returned);
        EXPECT_TRUE(played.after == played.before);
        if (c.stops) {
            EXPECT_LT(played.writes.size(), whole);
        } else {
            EXPECT_EQ(played.writes.size(), whole);
        }
    }
}

