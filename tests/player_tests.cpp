// The Spectrum player on an emulated Z80: what it writes to the beeper, tick
// by tick, is the preview's model of the song, and its timing is what the
// player's source states.
#include "convert/conversion.h"
#include "engine/engine.h"
#include "output/song_writer.h"
#include "preview/engine_model.h"
#include "preview/machine_model.h"
#include "tests/module_builder.h"
#include "tests/player_harness.h"
#include "xm/module_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>

using namespace xm_builder;

namespace {

constexpr std::uint64_t tick_t_states = 59;
constexpr std::uint8_t level_high = 0x10;

struct song_bytes {
    std::vector<std::uint8_t> data;
    std::uint64_t row_ticks = 0;
    std::size_t blocks = 0;
};

song_bytes convert(const std::vector<std::uint8_t>& module) {
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    EXPECT_FALSE(converted.error);
    const packed_song& packed = converted.song.packed;
    return song_bytes{assemble_song_data(converted.song),
                      row_ticks_for(converted.song.tempo_word), packed.blocks.blocks.size()};
}

// Song data from hand-picked pairs of 1-based block numbers (as the data
// holds them, 0 being a wrapped 256) and blocks, laid out by the writer.
song_bytes song_data_of(std::uint16_t tempo_word, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& pairs,
                        const std::vector<std::vector<std::uint8_t>>& blocks) {
    order_list orders;
    for (const auto& pair : pairs) {
        orders.entries.push_back(order_entry{static_cast<std::uint8_t>(pair.first - 1),
                                             static_cast<std::uint8_t>(pair.second - 1)});
    }
    block_table table;
    for (const auto& codes : blocks) {
        block b{};
        std::copy(codes.begin(), codes.end(), b.begin());
        table.blocks.push_back(b);
    }
    return song_bytes{assemble_song_data(converted_song{tempo_word, packed_song{table, orders}}), row_ticks_for(tempo_word), blocks.size()};
}

struct tick_levels {
    bool high0 = false;
    bool high1 = false;
};

std::vector<tick_levels> model_ticks(const song_bytes& song) {
    std::vector<tick_levels> ticks;
    play_song_levels(song.data, song.row_ticks, [&ticks](const level_run& run) {
        ticks.insert(ticks.end(), run.ticks, tick_levels{run.level0 > 0, run.level1 > 0});
        return true;
    });
    return ticks;
}

// How a test calls the player.
struct run_options {
    bool interrupts_on = true;
    player_placement placement{};
    std::uint16_t song_address = 0x8400;
};

// The harness set up as `machine` (its ULA's waits, where the call falls in its frame).
player_harness::play_request request_on(const song_bytes& song, const machine_spec& machine,
                                        const run_options& options) {
    player_harness::play_request request{song.data, options.song_address, options.interrupts_on};
    request.placement = options.placement;
    request.line_t_states = machine.line_t_states;
    request.lines = machine.lines;
    request.contended_from = machine.contended_from;
    request.call_in_frame = play_call_in_frame;
    return request;
}

// The machine model's writes for the song as the harness calls it.
std::vector<beeper_write> model_writes(const song_bytes& song, const machine_spec& machine, bool interrupts_on) {
    std::vector<beeper_write> writes;
    const machine_request request{song.data, static_cast<std::uint32_t>(song.row_ticks / 2), machine,
                                  play_call_in_frame, player_start{true, interrupts_on}};
    play_machine_writes(request, [&writes](const beeper_write& write) {
        writes.push_back(write);
        return true;
    });
    return writes;
}

// Plays the song on the emulated machine, as each Spectrum's ULA makes it
// wait, and checks every write against the models: its level against the
// engine model's tick, its T-state against the machine model's.
void expect_player_plays_the_model(const song_bytes& song, const run_options& options = {}) {
    const std::vector<tick_levels> expected = model_ticks(song);
    for (const char* name : {"48k", "128k", "plus3", "pentagon"}) {
        SCOPED_TRACE(name);
        const machine_spec& machine = *machine_named(name);
        const player_harness::play_result played = player_harness::play(request_on(song, machine, options));
        ASSERT_TRUE(played.returned);
        EXPECT_TRUE(played.after == played.before) << "registers or interrupts not restored";
        EXPECT_EQ(played.odd_io, 0u);
        ASSERT_EQ(played.writes.size(), 2 * expected.size());
        const std::vector<beeper_write> timed = model_writes(song, machine, options.interrupts_on);
        ASSERT_EQ(timed.size(), played.writes.size());
        std::size_t wrong_levels = 0, wrong_times = 0, odd_values = 0;
        for (std::size_t w = 0; w < played.writes.size(); ++w) {
            const player_harness::port_write& write = played.writes[w];
            if (write.value != 0 && write.value != level_high) ++odd_values;
            const bool high = write.value == level_high;
            const tick_levels& tick = expected[w / 2];
            if (high != (w % 2 == 0 ? tick.high0 : tick.high1) || high != timed[w].high) {
                if (wrong_levels++ == 0) {
                    const std::size_t r = w / 2 / song.row_ticks;
                    const engine_row codes = step_row(song.data, r / 8, r % 8);
                    ADD_FAILURE() << "first wrong level at write " << w << " (row " << r << " codes "
                                  << int(codes.code0) << "," << int(codes.code1) << ")";
                }
            }
            if (write.t_state != timed[w].t_state && wrong_times++ == 0) {
                ADD_FAILURE() << "first wrong time at write " << w << " (tick " << w / 2 % song.row_ticks
                              << " of row " << w / 2 / song.row_ticks << "): player " << write.t_state << ", model "
                              << timed[w].t_state;
            }
        }
        EXPECT_EQ(wrong_levels, 0u);
        EXPECT_EQ(wrong_times, 0u);
        EXPECT_EQ(odd_values, 0u);
    }
}

// A row start where both channels change to `code`, the `row`-th of its step.
row_start_path both_changing(std::uint8_t row, bool last_step, std::uint8_t code) {
    row_start_path path;
    path.row = row;
    path.last_step = last_step;
    path.set0 = path.set1 = true;
    path.code0 = path.code1 = code;
    return path;
}

// The player's gaps between one tick's first write and the next, beyond a
// tick's 59 T-states, at every row start of the song played as `request`,
// with no wait of the ULA.
std::vector<std::uint64_t> row_start_costs(const song_bytes& song, const player_harness::play_request& request) {
    const player_harness::play_result played = player_harness::play(request);
    std::vector<std::uint64_t> costs;
    for (std::size_t t = song.row_ticks; 2 * t < played.writes.size(); t += song.row_ticks) {
        costs.push_back(played.writes[2 * t].t_state - played.writes[2 * t - 2].t_state - tick_t_states);
    }
    return costs;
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
    std::ifstream file(XM2TARV_SOURCE_DIR "/examples/example.xm", std::ios::binary);
    ASSERT_TRUE(file);
    const std::vector<std::uint8_t> module{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    run_options off;
    off.interrupts_on = false;
    expect_player_plays_the_model(convert(module), off);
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
    const std::vector<std::uint64_t> costs = row_start_costs(song, {song.data});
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
    player_harness::play_request looping{again.data, 0x8400, false, 3 * 16 * again.row_ticks * tick_t_states};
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
    std::ifstream file(XM2TARV_SOURCE_DIR "/examples/example.xm", std::ios::binary);
    const std::vector<std::uint8_t> module{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const song_bytes song = convert(module);
    const std::uint64_t key_at = 5'000'000;
    const player_harness::play_result played = player_harness::play({song.data, 0x8400, true, key_at});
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
    const player_harness::play_result played = player_harness::play({song.data, 0x8400, false, 0});
    ASSERT_TRUE(played.returned);
    EXPECT_EQ(played.writes.size(), 2 * 16 * song.row_ticks);
}

namespace {

// The blocks of a .tap file: each one's flag and bytes, checksums checked.
std::vector<std::vector<std::uint8_t>> tape_blocks(const std::vector<std::uint8_t>& tape) {
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t at = 0; at + 2 <= tape.size();) {
        const std::size_t length = tape[at] | static_cast<std::size_t>(tape[at + 1]) << 8;
        EXPECT_LE(at + 2 + length, tape.size());
        if (at + 2 + length > tape.size() || length < 2) break;
        std::vector<std::uint8_t> block(tape.begin() + static_cast<long>(at) + 2,
                                        tape.begin() + static_cast<long>(at + 2 + length));
        std::uint8_t check = 0;
        for (const std::uint8_t b : block) check = static_cast<std::uint8_t>(check ^ b);
        EXPECT_EQ(check, 0) << "block " << blocks.size();
        block.pop_back();
        blocks.push_back(block);
        at += 2 + length;
    }
    return blocks;
}

unsigned word_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8;
}

song_bytes short_song() {
    module_spec song = two_channels(16, 1, 125, 4);
    set_cell(song.patterns[0], 0, 0, note_cell(c4));
    set_cell(song.patterns[0], 3, 1, note_cell(e4));
    set_cell(song.patterns[0], 9, 2, hit_cell());
    return convert(build_module(song));
}

}  // namespace

TEST(player_files, the_tape_loads_a_loader_and_code_that_plays_the_song_and_returns) {
    const song_bytes song = short_song();
    const std::optional<machine_program> program = build_machine_program(song.data);
    ASSERT_TRUE(program);
    const std::vector<std::vector<std::uint8_t>> blocks = tape_blocks(tape_file(*program, "tune\xc3\xa9 and more"));
    ASSERT_EQ(blocks.size(), 4u);
    // A program header, autostart line 10, then the loader.
    EXPECT_EQ(blocks[0][0], 0x00);
    EXPECT_EQ(blocks[0][1], 0);
    EXPECT_EQ(std::string(blocks[0].begin() + 2, blocks[0].begin() + 12), "tune?? and");
    EXPECT_EQ(word_at(blocks[0], 12), blocks[1].size() - 1);
    EXPECT_EQ(word_at(blocks[0], 14), 10u);
    const std::string loader(blocks[1].begin() + 5, blocks[1].end());
    const std::string usr = "\xf9\xc0" + std::to_string(program->start) + "\x0e";
    EXPECT_EQ(loader.substr(0, 7), "\xfd" "32767\x0e");
    EXPECT_NE(loader.find(":\xef\"\"\xaf:"), std::string::npos);
    EXPECT_NE(loader.find(usr), std::string::npos);
    // The code at 32768: run from the USR address, it plays the whole song and returns.
    EXPECT_EQ(blocks[2][1], 3);
    EXPECT_EQ(word_at(blocks[2], 14), 0x8000u);
    const std::vector<std::uint8_t>& code = blocks[3];
    ASSERT_EQ(code.size() - 1, word_at(blocks[2], 12));
    std::vector<std::uint8_t> memory(0x10000, 0);
    std::copy(code.begin() + 1, code.end(), memory.begin() + 0x8000);
    memory[0x7F00] = 0x00;  // the return address 0x7000 on the stack
    memory[0x7F01] = 0x70;
    const player_harness::machine_run run = player_harness::run_machine(memory, program->start, 0x7F00, 0x7000);
    ASSERT_TRUE(run.stopped);
    EXPECT_EQ(run.writes.size(), 2 * model_ticks(song).size());
}

TEST(player_files, the_snapshot_starts_playing_and_waits_at_the_end) {
    const song_bytes song = short_song();
    const std::optional<machine_program> program = build_machine_program(song.data);
    ASSERT_TRUE(program);
    const std::vector<std::uint8_t> snapshot = snapshot_file(*program);
    ASSERT_EQ(snapshot.size(), 27u + 49152u);
    EXPECT_EQ(snapshot[19] & 4, 0);  // interrupts off
    EXPECT_EQ(snapshot[25], 1);      // IM 1
    std::vector<std::uint8_t> memory(0x10000, 0);
    std::copy(snapshot.begin() + 27, snapshot.end(), memory.begin() + 0x4000);
    // The snapshot's PC is the word at SP.
    const unsigned sp = word_at(snapshot, 23);
    const auto start = static_cast<std::uint16_t>(word_at(memory, sp));
    EXPECT_EQ(start, program->start);
    const player_harness::machine_run run =
        player_harness::run_machine(memory, start, static_cast<std::uint16_t>(sp + 2), program->stop);
    ASSERT_TRUE(run.stopped);
    EXPECT_EQ(run.writes.size(), 2 * model_ticks(song).size());
}

TEST(player_files, a_song_that_would_reach_the_players_tables_does_not_fit) {
    std::vector<std::uint8_t> data = short_song().data;
    const std::optional<machine_program> small = build_machine_program(data);
    ASSERT_TRUE(small);
    const std::size_t room = small->workspace - player_default_address - player_size() - 26;
    data.resize(room, 0);
    EXPECT_TRUE(build_machine_program(data));
    data.push_back(0);
    EXPECT_FALSE(build_machine_program(data));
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

namespace {

song_bytes example_song() {
    std::ifstream file(XM2TARV_SOURCE_DIR "/examples/example.xm", std::ios::binary);
    const std::vector<std::uint8_t> module{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return convert(module);
}

// The player as pasmo assembles it with `org` and `workspace` set, as a
// program of one's own would include it.
std::vector<std::uint8_t> assembled_at(std::uint16_t org, std::uint16_t workspace, const std::string& folder) {
    const std::string source = folder + "/at.asm", binary = folder + "/at.bin";
    std::ofstream(source) << "player_workspace equ " << workspace << "\n\torg " << org
                          << "\n\tinclude \"" XM2TARV_SOURCE_DIR "/engine/player.asm\"\n";
    const std::string command = std::string(XM2TARV_PASMO) + " --bin " + source + " " + binary + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream file(binary, std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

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
        {"the song in contended memory", player_placement{0x8000, 0xF000}, 0x6000},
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

TEST(player_placement, moved_code_is_what_the_assembler_makes_there) {
    const std::string folder = ::testing::TempDir() + "xm2tarv-placement";
    std::system(("mkdir -p " + folder).c_str());
    for (const player_placement placement :
         {player_placement{0x8000, 0xF000}, player_placement{0xC000, 0xB000}, player_placement{0x9123, 0xE500},
          player_placement{0xFB00, 0x8000}}) {
        SCOPED_TRACE(placement.code);
        const std::vector<std::uint8_t> assembled = assembled_at(placement.code, placement.workspace, folder);
        ASSERT_FALSE(assembled.empty());
        EXPECT_EQ(player_code_at(placement), assembled);
    }
    EXPECT_TRUE(player_code_at(player_placement{0x8000, 0xF080}).empty()) << "tables off a page boundary";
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
            player_harness::play_request request{song.data, 0x8400, on};
            request.interrupt_after = boundary;
            const player_harness::play_result played = player_harness::play(request);
            ASSERT_TRUE(played.returned);
            EXPECT_TRUE(played.after == played.before) << "interrupts " << played.after.iff1 << played.after.iff2;
            if (!on) {
                EXPECT_FALSE(played.interrupted);
            }
            taken += played.interrupted ? 1 : 0;
            ASSERT_EQ(played.writes.size(), 2 * expected.size());
            for (std::size_t w = 0; w < played.writes.size(); ++w) {
                const bool high = played.writes[w].value == level_high;
                ASSERT_EQ(high, w % 2 == 0 ? expected[w / 2].high0 : expected[w / 2].high1) << "write " << w;
            }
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
    player_harness::play_request request{song.data, 0x8400, false, timed[key_write].t_state};
    request.entry = player_entry::play_loop;
    const player_harness::play_result played = player_harness::play(request);
    ASSERT_TRUE(played.returned);
    EXPECT_TRUE(played.after == played.before);
    // It stops at the row start after the key: the fourth row played whole.
    ASSERT_EQ(played.writes.size(), 2 * (2 * 16 + 4) * song.row_ticks);
    for (std::size_t w = 0; w < played.writes.size(); ++w) {
        const bool high = played.writes[w].value == level_high;
        ASSERT_EQ(high, w % 2 == 0 ? expected[w / 2].high0 : expected[w / 2].high1) << "write " << w;
    }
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
        player_harness::play_request request{song.data, 0x8400, true, 3 * song.row_ticks * tick_t_states};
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

TEST(player_files, a_program_placed_high_plays_with_its_tables_above_or_below) {
    const song_bytes song = short_song();
    program_options options;
    options.address = 0xC000;
    const std::optional<machine_program> program = build_machine_program(song.data, options);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->address, 0xC000);
    // A short song leaves the top of memory to the tables.
    EXPECT_EQ(program->workspace % 256, 0);
    EXPECT_GE(program->workspace, program->address + program->bytes.size());
    EXPECT_LE(program->workspace + player_workspace_size(), 0x10000u);
    EXPECT_EQ(loader_clear_for(*program), 0xBFFF);
    const std::vector<std::vector<std::uint8_t>> blocks = tape_blocks(tape_file(*program, "high"));
    ASSERT_EQ(blocks.size(), 4u);
    const std::string loader(blocks[1].begin() + 5, blocks[1].end());
    EXPECT_EQ(loader.substr(0, 7), "\xfd" "49151\x0e");
    EXPECT_EQ(word_at(blocks[2], 14), 0xC000u);
    std::vector<std::uint8_t> memory(0x10000, 0);
    std::copy(blocks[3].begin() + 1, blocks[3].end(), memory.begin() + 0xC000);
    memory[0x7F00] = 0x00;
    memory[0x7F01] = 0x70;
    const player_harness::machine_run run = player_harness::run_machine(memory, program->start, 0x7F00, 0x7000);
    ASSERT_TRUE(run.stopped);
    EXPECT_EQ(run.writes.size(), 2 * model_ticks(song).size());

    // A song that reaches the top puts them below the program, and RAMTOP below them.
    std::vector<std::uint8_t> long_data = song.data;
    long_data.resize(0x3600, 0);
    const std::optional<machine_program> low = build_machine_program(long_data, options);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->workspace % 256, 0);
    EXPECT_LE(low->workspace + player_workspace_size(), 0xC000u);
    EXPECT_GE(low->workspace, uncontended_start);
    EXPECT_EQ(loader_clear_for(*low), low->workspace - 1);

    // Looping, the call is play_loop's; below uncontended memory there is no program.
    options.loop = true;
    const std::optional<machine_program> looping = build_machine_program(song.data, options);
    ASSERT_TRUE(looping);
    const std::size_t call = looping->start - looping->address + 13;
    EXPECT_EQ(word_at(looping->bytes, call + 1), 0xC000u + player_entry_offset(player_entry::play_loop));
    options.address = 0x7FFF;
    EXPECT_FALSE(build_machine_program(song.data, options));
}

TEST(player_files, a_z80_snapshot_names_its_machine_and_plays_the_song) {
    const song_bytes song = short_song();
    const std::optional<machine_program> program = build_machine_program(song.data);
    ASSERT_TRUE(program);
    struct model_case {
        spectrum_model model;
        std::uint8_t mode;
        std::size_t pages;
    };
    for (const model_case& c : {model_case{spectrum_model::spectrum_48k, 0, 3},
                                model_case{spectrum_model::spectrum_128k, 4, 8},
                                model_case{spectrum_model::plus2a, 13, 8}, model_case{spectrum_model::pentagon, 9, 8}}) {
        SCOPED_TRACE(int(c.mode));
        const std::vector<std::uint8_t> z80 = z80_snapshot_file(*program, c.model);
        ASSERT_GT(z80.size(), 32u);
        EXPECT_EQ(word_at(z80, 6), 0u) << "version 2 and up";
        const std::size_t extra = word_at(z80, 30);
        EXPECT_EQ(extra, c.model == spectrum_model::plus2a ? 55u : 54u);
        EXPECT_EQ(word_at(z80, 32), program->start);
        EXPECT_EQ(z80[34], c.mode);
        EXPECT_EQ(z80[27], 0) << "interrupts off";
        EXPECT_EQ(z80[29] & 3, 1) << "IM 1";
        // The pages, each uncompressed, laid out as the 48K's memory map.
        std::vector<std::uint8_t> memory(0x10000, 0);
        std::size_t at = 32 + extra, pages = 0;
        while (at + 3 <= z80.size()) {
            ASSERT_EQ(word_at(z80, at), 0xFFFFu);
            const std::uint8_t page = z80[at + 2];
            // 48K: pages 8, 4, 5 at #4000, #8000, #C000; the others: banks 5, 2, 0 (pages 8, 5, 3) there.
            long to = -1;
            if (page == 8) to = 0x4000;
            if (page == (c.pages == 3 ? 4 : 5)) to = 0x8000;
            if (page == (c.pages == 3 ? 5 : 3)) to = 0xC000;
            if (to >= 0) {
                std::copy(z80.begin() + static_cast<long>(at + 3), z80.begin() + static_cast<long>(at + 3 + 0x4000),
                          memory.begin() + to);
            }
            at += 3 + 0x4000;
            ++pages;
        }
        EXPECT_EQ(at, z80.size());
        EXPECT_EQ(pages, c.pages);
        const auto sp = static_cast<std::uint16_t>(word_at(z80, 8));
        const player_harness::machine_run run = player_harness::run_machine(memory, program->start, sp, program->stop);
        ASSERT_TRUE(run.stopped);
        EXPECT_EQ(run.writes.size(), 2 * model_ticks(song).size());
    }
}
