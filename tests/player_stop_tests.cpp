// What stops the song besides the keyboard, through play_with_stops: the
// Kempston joystick and a routine of the caller's, and what each adds to a
// row start.
#include "engine/engine.h"
#include "engine/player_timing.h"
#include "tests/player_harness.h"
#include "tests/player_songs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace player_songs;

namespace {

const song_bytes& stop_song() {
    static const song_bytes song =
        song_data_of(100, {{1, 2}, {2, 1}, {1, 1}}, {{5, 6, 7, 8, 9, 10, 11, 12}, {0, 3, 3, 0, 44, 0, 9, 9}});
    return song;
}

constexpr std::uint16_t routine_at = 0xE000;
constexpr std::uint16_t count_at = 0xE100;
constexpr std::uint32_t routine_t_states = 78;  // as the routine's column below adds up, not stopping

// A routine that counts its calls down from `calls` and sets carry at the
// last: push hl / ld hl,(count) / dec hl / ld (count),hl / ld a,h / or l /
// pop hl / ret nz / scf / ret, 11 + 16 + 6 + 16 + 4 + 4 + 10 + 11 T-states
// when it does not stop the song.
std::vector<std::uint8_t> counting_routine(std::uint16_t calls) {
    std::vector<std::uint8_t> bytes{0xE5, 0x2A, 0x00, 0xE1, 0x2B, 0x22, 0x00, 0xE1, 0x7C, 0xB5, 0xE1, 0xC0, 0x37, 0xC9};
    bytes.resize(count_at - routine_at, 0);
    bytes.push_back(static_cast<std::uint8_t>(calls & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(calls >> 8));
    return bytes;
}

// play_with_stops' call: once, any key, the joystick if asked, the routine if given.
player_harness::play_request stops_request(bool joystick, std::uint16_t routine_calls) {
    player_harness::play_request request = request_for(stop_song());
    request.entry = player_entry::play_with_stops;
    request.mode = joystick ? 2 : 0;
    request.key_mask = 0x1F;
    if (routine_calls != 0) {
        request.routine = routine_at;
        request.routine_bytes = counting_routine(routine_calls);
    }
    return request;
}

}  // namespace

TEST(player_stops, fire_or_a_direction_stops_the_song_at_the_next_row) {
    const song_bytes& song = stop_song();
    const std::vector<tick_levels> expected = model_ticks(song);
    const std::size_t row_writes = 2 * song.row_ticks;
    struct joystick_case {
        const char* what;
        std::uint8_t reading;
    };
    for (const joystick_case& c : {joystick_case{"fire", 0x10}, joystick_case{"right", 0x01},
                                   joystick_case{"up", 0x08}}) {
        SCOPED_TRACE(c.what);
        player_harness::play_request request = stops_request(true, 0);
        request.joystick = c.reading;
        // In the fourth row: the fifth row start stops it.
        request.joystick_at = player_harness::play(request_for(song)).writes[3 * row_writes + 7].t_state;
        const player_harness::play_result played = player_harness::play(request);
        ASSERT_TRUE(played.returned);
        EXPECT_TRUE(played.after == played.before);
        EXPECT_EQ(played.writes.size(), 4 * row_writes);
        expect_levels(played.writes, expected);
    }
}

TEST(player_stops, the_joystick_stops_it_only_where_asked_and_only_when_pressed_during_the_song) {
    const std::size_t whole = 2 * model_ticks(stop_song()).size();
    struct held_case {
        const char* what;
        player_entry entry;
        std::uint8_t mode;
    };
    for (const held_case& c : {held_case{"play_with_stops, held from the start", player_entry::play_with_stops, 2},
                               held_case{"play_with_stops without the joystick", player_entry::play_with_stops, 0},
                               held_case{"play_with", player_entry::play_with, 0}}) {
        SCOPED_TRACE(c.what);
        player_harness::play_request request = stops_request(false, 0);
        request.entry = c.entry;
        request.mode = c.mode;
        request.joystick_at = c.mode == 2 ? 0 : 5000;
        const player_harness::play_result played = player_harness::play(request);
        ASSERT_TRUE(played.returned);
        EXPECT_EQ(played.writes.size(), whole);
    }
}

TEST(player_stops, the_callers_routine_stops_it_with_carry_set) {
    const song_bytes& song = stop_song();
    for (const unsigned calls : {1u, 2u, 7u, 13u}) {
        SCOPED_TRACE(calls);
        const player_harness::play_result played = player_harness::play(stops_request(false, static_cast<std::uint16_t>(calls)));
        ASSERT_TRUE(played.returned);
        EXPECT_TRUE(played.after == played.before);
        // Called at each row start, the first row's included: the last call stops the rows after it.
        EXPECT_EQ(played.writes.size(), 2u * (calls - 1u) * song.row_ticks);
        expect_levels(played.writes, model_ticks(song));
    }
}

TEST(player_stops, each_test_adds_its_cost_to_every_row_start_and_nothing_to_the_ticks) {
    // Every write as play makes it, each row's later by what the tests add
    // at each row start up to it: the ticks keep their 59 T-states.
    const song_bytes& song = stop_song();
    const player_harness::play_result plain = player_harness::play(request_for(song));
    ASSERT_TRUE(plain.returned);
    const std::size_t row_writes = 2 * song.row_ticks;
    struct cost_case {
        const char* what;
        bool joystick;
        std::uint16_t routine_calls;
        std::uint32_t added;
    };
    const cost_case cases[] = {
        {"none", false, 0, 0},
        {"the joystick", true, 0, player_joystick_test_t_states},
        {"the routine", false, 1000, player_routine_test_t_states + routine_t_states},
        {"both", true, 1000, player_joystick_test_t_states + player_routine_test_t_states + routine_t_states},
    };
    for (const cost_case& c : cases) {
        SCOPED_TRACE(c.what);
        const player_harness::play_result stopped = player_harness::play(stops_request(c.joystick, c.routine_calls));
        ASSERT_TRUE(stopped.returned);
        ASSERT_EQ(stopped.writes.size(), plain.writes.size());
        expect_levels(stopped.writes, model_ticks(song));
        std::size_t wrong = 0;
        for (std::size_t w = 0; w < plain.writes.size(); ++w) {
            const std::uint64_t later = (w / row_writes) * c.added;  // the first row's start is in the first write
            const std::uint64_t at = stopped.writes[w].t_state - stopped.writes[0].t_state;
            if (at != plain.writes[w].t_state - plain.writes[0].t_state + later && wrong++ == 0) {
                ADD_FAILURE() << "first write off at " << w << " (row " << w / row_writes << ")";
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(player_stops, the_machine_files_joystick_call_plays_every_write_where_the_preview_puts_it) {
    // As xm2tarv-tap --joystick calls it (play_with_stops, A + 2, every key,
    // no routine), on every machine with its ULA's waits: the start's own
    // path and the joystick's test at every row start move each row's
    // writes against the frame, and the model must follow them there.
    struct song_case {
        const char* what;
        song_bytes song;
        bool interrupts_on;
    };
    const song_case cases[] = {
        {"the example, interrupts off as the machine files call it", example_song(), false},
        {"short rows with hits, interrupts on", stop_song(), true},
        {"rows longer than a frame", song_data_of(0x0de7, {{1, 2}, {2, 1}}, {{7, 44, 0, 9, 9, 44, 200, 3}, {44, 5, 44, 44, 5, 5, 1, 0}}),
         false},
    };
    for (const song_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_options options;
        options.interrupts_on = c.interrupts_on;
        options.call = player_call::joystick;
        expect_player_plays_the_model(c.song, options);
    }
}
