// The preview: the engine model's samples, the WAV file around them, and the
// program as a process.
#include "preview/preview.h"

#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::read_text;

namespace {

// Ticks of one row at tempo 6 and BPM 125: 2 x 3559.
constexpr std::uint64_t row_ticks = 2 * 3559;
constexpr double samples_per_tick = 44100.0 * 59 / 3500000;

struct rendered {
    preview_plan plan;
    std::string wav;
    std::vector<std::int16_t> samples;
};

rendered render(const std::vector<std::uint8_t>& module, std::uint64_t max_samples = longest_preview_samples,
                const char* machine = "ideal", voice_solo solo = voice_solo::both) {
    rendered result;
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    EXPECT_FALSE(converted.error);
    result.plan = plan_preview(converted.song, max_samples, *machine_named(machine));
    result.plan.solo = solo;
    EXPECT_TRUE(put_preview_wav(result.plan, [&result](const std::uint8_t* bytes, std::size_t size) {
        result.wav.append(reinterpret_cast<const char*>(bytes), size);
        return true;
    }));
    for (std::size_t at = wav_header_size; at + 1 < result.wav.size(); at += 2) {
        const auto low = static_cast<unsigned char>(result.wav[at]);
        const auto high = static_cast<unsigned char>(result.wav[at + 1]);
        result.samples.push_back(static_cast<std::int16_t>(low | high << 8));
    }
    return result;
}

// A two-channel song of `rows` rows at tempo 6, BPM 125.
module_spec song_of(std::uint16_t rows, std::uint16_t channels = 2) {
    module_spec song;
    song.channels = channels;
    song.orders = {0};
    song.patterns = {empty_pattern(rows, channels)};
    return song;
}

std::size_t sample_at_tick(std::uint64_t tick) {
    return static_cast<std::size_t>(static_cast<double>(tick) * samples_per_tick);
}

// Where the samples rise through zero, interpolated between samples.
std::vector<double> rising_crossings(const std::vector<std::int16_t>& samples) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            crossings.push_back(static_cast<double>(i - 1) +
                                static_cast<double>(-samples[i - 1]) / (samples[i] - samples[i - 1]));
        }
    }
    return crossings;
}

bool all_zero(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < samples.size(); ++i) {
        if (samples[i] != 0) return false;
    }
    return true;
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::uint32_t u16_at(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

// A song for the solo cases: both voices changing notes, a hit in channel 2.
module_spec duet() {
    module_spec song = song_of(24, 3);
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 0, 1, note_cell(xm_note(3, 4)));
    set_cell(song.patterns[0], 5, 2, hit_cell());
    set_cell(song.patterns[0], 9, 1, note_cell(xm_note(5, 2)));
    set_cell(song.patterns[0], 13, 0, note_cell(xm_note(2, 9)));
    return song;
}


}  // namespace

TEST(preview_sound, worked_example_is_one_held_tone_at_the_engine_pitch) {
    module_spec song = song_of(16);
    set_cell(song.patterns[0], 0, 0, note_cell(hit_note));  // C-4 with instrument 1: code 56
    const rendered out = render(build_module(song));

    const std::string& wav = out.wav;
    ASSERT_GE(wav.size(), wav_header_size);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u16_at(wav, 20), 1u);       // PCM
    EXPECT_EQ(u16_at(wav, 22), 1u);       // mono
    EXPECT_EQ(u32_at(wav, 24), 44100u);
    EXPECT_EQ(u32_at(wav, 28), 88200u);
    EXPECT_EQ(u16_at(wav, 32), 2u);
    EXPECT_EQ(u16_at(wav, 34), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32_at(wav, 40), wav.size() - wav_header_size);

    const double expected_samples = 16.0 * row_ticks * samples_per_tick;
    EXPECT_NEAR(static_cast<double>(out.samples.size()), expected_samples, 1.0);
    EXPECT_EQ(out.samples.size(), out.plan.samples);

    const std::vector<double> crossings = rising_crossings(out.samples);
    ASSERT_GT(crossings.size(), 1000u);
    const double hz = 44100.0 * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
    EXPECT_NEAR(hz, 3500000.0 / 59 / 56, 3500000.0 / 59 / 56 * 0.005);
    // Held across the step at row 8 and every row boundary: one unbroken wave,
    // every period the same length within a sample.
    const double period = 56 * samples_per_tick;
    for (std::size_t i = 1; i < crossings.size(); ++i) {
        ASSERT_NEAR(crossings[i] - crossings[i - 1], period, 1.0) << "period " << i;
    }
}

TEST(preview_sound, silence_key_offs_and_hits_sound_only_where_they_should) {
    // An empty song is all zeros.
    const rendered empty = render(build_module(song_of(16)));
    EXPECT_NEAR(static_cast<double>(empty.samples.size()), 16.0 * row_ticks * samples_per_tick, 1.0);
    EXPECT_TRUE(all_zero(empty.samples, 0, empty.samples.size()));

    // A key-off silences from its row on.
    module_spec keyed = song_of(16);
    set_cell(keyed.patterns[0], 0, 1, note_cell(xm_note(3, 0)));
    set_cell(keyed.patterns[0], 4, 1, key_off_cell());
    const rendered off = render(build_module(keyed));
    const std::size_t row4 = sample_at_tick(4 * row_ticks);
    EXPECT_FALSE(all_zero(off.samples, row4 - 50, row4 - 1));
    EXPECT_TRUE(all_zero(off.samples, row4 + 1, off.samples.size()));
}

TEST(preview_sound, a_hit_is_noise_for_20_ms_of_its_row_then_silence) {
    struct hit_case {
        std::uint16_t tempo, bpm;
        std::uint64_t row_ticks;
        std::uint64_t noise_ticks;
    };
    // At tempo 6 the row is longer than 20 ms; at tempo 1 and BPM 255 (tempo
    // word 290) it is shorter, and the noise fills it.
    for (const hit_case& c : {hit_case{6, 125, row_ticks, 1186}, hit_case{1, 255, 580, 580}}) {
        SCOPED_TRACE(c.tempo);
        module_spec song = song_of(16, 4);
        song.tempo = c.tempo;
        song.bpm = c.bpm;
        set_cell(song.patterns[0], 2, 3, hit_cell());
        const rendered out = render(build_module(song));
        const std::size_t start = sample_at_tick(2 * c.row_ticks);
        const std::size_t end = sample_at_tick(2 * c.row_ticks + c.noise_ticks) + 1;
        EXPECT_TRUE(all_zero(out.samples, 0, start));
        EXPECT_TRUE(all_zero(out.samples, end + 1, out.samples.size()));
        int highs = 0, lows = 0;
        for (std::size_t i = start + 1; i < end - 1; ++i) {
            if (out.samples[i] > 0) ++highs;
            if (out.samples[i] < 0) ++lows;
        }
        // Noise, not a tone: both levels, and no wave of one period.
        EXPECT_GT(highs, 50);
        EXPECT_GT(lows, 50);
    }
}

TEST(preview_sound, two_channels_add) {
    module_spec both = song_of(16);
    set_cell(both.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(both.patterns[0], 3, 1, note_cell(xm_note(3, 7)));
    module_spec first = song_of(16);
    set_cell(first.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    module_spec second = song_of(16);
    set_cell(second.patterns[0], 3, 1, note_cell(xm_note(3, 7)));
    const rendered mix = render(build_module(both));
    const rendered a = render(build_module(first));
    const rendered b = render(build_module(second));
    ASSERT_EQ(mix.samples.size(), a.samples.size());
    ASSERT_EQ(mix.samples.size(), b.samples.size());
    int most = 0;
    for (std::size_t i = 0; i < mix.samples.size(); ++i) {
        // Each is rounded on its own, so the sum may be one off.
        ASSERT_LE(std::abs(mix.samples[i] - (a.samples[i] + b.samples[i])), 1) << "sample " << i;
        most = std::max(most, static_cast<int>(mix.samples[i]));
    }
    EXPECT_EQ(most, 2 * channel_level);  // both high at once somewhere
}

TEST(preview_sound, a_long_song_is_cut_at_the_limit) {
    module_spec song = song_of(64);
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    const rendered whole = render(build_module(song));
    const rendered cut = render(build_module(song), 1000);
    EXPECT_FALSE(whole.plan.summary.cut);
    EXPECT_TRUE(cut.plan.summary.cut);
    ASSERT_EQ(cut.samples.size(), 1000u);
    EXPECT_EQ(u32_at(cut.wav, 40), 2000u);
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), whole.samples.begin()));
}

TEST(preview_sound, the_engine_reads_the_order_bytes_as_assembled) {
    // Tempo, block base (blocks at 9), the pairs (1,2) and (0,1), the end mark, two blocks.
    const std::vector<std::uint8_t> data = {0x01, 0x00, 0x01, 0x00, 1, 2, 0, 1, 0, 10, 11, 12, 13, 14, 15, 16, 17,
                                            20, 21, 22, 23, 24, 25, 26, 27};
    // A number that wrapped to 0 in channel 0 reads as the end of the song.
    EXPECT_EQ(played_steps(data), 1u);
    EXPECT_EQ(step_row(data, 0, 0).code0, 10);
    EXPECT_EQ(step_row(data, 0, 7).code1, 27);
    // In channel 1 it names the eight bytes below the blocks.
    EXPECT_EQ(step_row(data, 1, 0).code0, data[1]);
    EXPECT_EQ(step_row(data, 1, 0).code1, 10);
}

class preview_command_line : public test_files::scratch_folder {
protected:
    test_files::process_result preview(const std::string& arguments) {
        return test_files::run_program(XM2TARV_PREVIEW_BINARY, folder, arguments);
    }
};

TEST_F(preview_command_line, prints_the_converters_lines_then_the_report_and_writes_the_wav) {
    // A 12-row pattern (a pattern-length warning and four dropped rows) and a note too low.
    module_spec song = song_of(12);
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(1, 0)));
    set_cell(song.patterns[0], 1, 1, note_cell(xm_note(4, 0)));
    test_files::write_bytes(folder / "tune.xm", build_module(song));
    const test_files::process_result converter = test_files::run_converter(folder, "tune.xm");
    ASSERT_EQ(converter.status, 0);
    std::filesystem::remove(folder / "tune.asm");

    const test_files::process_result result = preview("--machine ideal tune.xm");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, converter.out +
                              "Length: 0:01.0 (8 rows of 120.0 ms)\n"
                              "Blocks: 2 of 255\n"
                              "Song data: 23 bytes\n"
                              "Machine: ideal, the engine's units: 59 T-states a tick at 3.5 MHz, no pauses\n"
                              "Out of range: 1 note in channel 0 or 1 that the engine cannot reach (below A#1, or "
                              "E5x past either end), first (pos:00 ptn:#00 row:00 chn:0)\n"
                              "Dropped rows: the last 4 rows, after the last whole step of 8\n"
                              "Preview written to tune.wav\n");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"tune.wav", "tune.xm"}));
    EXPECT_EQ(read_text(folder / "tune.wav"), render(build_module(song)).wav);

    // To standard output: the same bytes, and every line on standard error.
    const test_files::process_result piped = preview("--machine ideal tune.xm -");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, read_text(folder / "tune.wav"));
    EXPECT_EQ(piped.err, converter.out + result.out.substr(converter.out.size(), result.out.rfind("Preview") -
                                                                                     converter.out.size()) +
                             "Preview written to standard output\n");

    // A second argument names the file.
    std::filesystem::create_directory(folder / "out");
    EXPECT_EQ(preview("--machine ideal tune.xm out/named.wav").status, 0);
    EXPECT_EQ(read_text(folder / "out" / "named.wav"), read_text(folder / "tune.wav"));

    // Without --machine, the 48K: its own length and line, and the machine model's bytes.
    const test_files::process_result on_48k = preview("tune.xm out/48k.wav");
    EXPECT_EQ(on_48k.status, 0);
    EXPECT_EQ(on_48k.out, preview("--machine 48k tune.xm out/also.wav").out.substr(0, on_48k.out.find("Preview")) +
                              "Preview written to out/48k.wav\n");
    EXPECT_NE(on_48k.out.find("Machine: ZX Spectrum 48K at 3.5000 MHz: "), std::string::npos);
    EXPECT_EQ(read_text(folder / "out" / "48k.wav"), render(build_module(song), longest_preview_samples, "48k").wav);
}

// A WAV of some megabytes goes to a file in pieces, its header written again
// at the end: the same bytes as through a pipe and as rendered in memory.
TEST_F(preview_command_line, a_long_wav_is_the_same_in_a_file_and_through_a_pipe) {
    module_spec song = song_of(256);
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 40, 1, note_cell(xm_note(3, 5)));
    set_cell(song.patterns[0], 100, 2, hit_cell());
    test_files::write_bytes(folder / "long.xm", build_module(song));
    ASSERT_EQ(preview("long.xm").status, 0);
    const std::string file = read_text(folder / "long.wav");
    EXPECT_GT(file.size(), std::size_t{2} << 20);
    EXPECT_TRUE(file == render(build_module(song), longest_preview_samples, "48k").wav);
    const test_files::process_result piped = preview("long.xm -");
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out == file);
}

// --solo into a file (one walk) and through a pipe (two) is the same render
// of a voice alone, on a machine and through either speaker, and not the song's.
TEST_F(preview_command_line, a_voice_alone_is_the_same_in_a_file_and_through_a_pipe) {
    test_files::write_bytes(folder / "duet.xm", build_module(duet()));
    struct case_ {
        const char* solo;
        const char* others;
    };
    for (const case_ c : {case_{"--solo 0", ""}, case_{"--solo 1", " --machine 128k"},
                          case_{"--solo 1", " --speaker tv --machine plus3"}}) {
        SCOPED_TRACE(std::string(c.solo) + c.others);
        ASSERT_EQ(preview(std::string(c.solo) + c.others + " duet.xm").status, 0);
        const std::string file = read_text(folder / "duet.wav");
        const test_files::process_result piped = preview(std::string(c.solo) + c.others + " duet.xm -");
        EXPECT_EQ(piped.status, 0);
        EXPECT_TRUE(piped.out == file);
        ASSERT_EQ(preview(std::string(c.others) + " duet.xm whole.wav").status, 0);
        EXPECT_EQ(read_text(folder / "whole.wav").size(), file.size());
        EXPECT_FALSE(read_text(folder / "whole.wav") == file);
    }
}

TEST_F(preview_command_line, a_rejected_module_or_output_writes_nothing) {
    test_files::write_text(folder / "notes.xm", "Extended Module? no");
    module_spec still = song_of(8);
    still.tempo = 0;  // tempo word 0: rows of no length
    test_files::write_bytes(folder / "still.xm", build_module(still));
    test_files::write_bytes(folder / "fine.xm", build_module(song_of(8)));
    std::vector<std::uint8_t> cut = build_module(song_of(8));
    cut.resize(336 + 9 + 4);  // pattern 0's data ends early
    test_files::write_bytes(folder / "cut.xm", cut);
    std::filesystem::create_directory(folder / "taken.wav");

    struct failing_case {
        const char* arguments;
        const char* out;
    };
    const failing_case cases[] = {
        {"notes.xm", "Error: Not XM module\n"},
        {"missing.xm", "Error: Can't open file missing.xm\n"},
        {"cut.xm", "Error: Pattern data is damaged (ptn:#00)\n"},
        {"still.xm", "Warning: Tempo or BPM is out of range\nError: Tempo or BPM gives the rows no length to play\n"},
        {"fine.xm taken.wav", "Error: Can't write file taken.wav\n"},
        {"fine.xm no/such/folder.wav", "Error: Can't write file no/such/folder.wav\n"},
        {"--machine spectrum fine.xm", "Error: Unknown machine spectrum: --machine takes 48k, 128k, plus3, pentagon or ideal\n"},
        {"--speaker horn fine.xm", "Error: Unknown speaker horn: --speaker takes line, raw or tv\n"},
        {"--machine", "Error: --machine needs a value\n"},
        {"--solo 2 fine.xm", "Error: Unknown voice 2: --solo takes 0 or 1\n"},
        {"--speed 2 fine.xm", "Error: Unknown option --speed\n"},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const test_files::process_result result = preview(c.arguments);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(folder_entries(folder),
                  (std::vector<std::string>{"cut.xm", "fine.xm", "notes.xm", "still.xm", "taken.wav"}));
    }
    EXPECT_TRUE(folder_entries(folder / "taken.wav").empty());

    const test_files::process_result piped = preview("notes.xm -");
    EXPECT_EQ(piped.status, 255);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, "Error: Not XM module\n");

    const test_files::process_result usage = preview("");
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.out.substr(usage.out.find('\n') + 1),
              "Usage: xm2tarv-preview [--machine NAME] [--speaker NAME] [--solo VOICE] [--joystick] filename.xm [out.wav|-]\n");
}

TEST(preview_sound, a_row_lasts_what_the_engine_reads_of_the_tempo_word) {
    // The data holds the word's low 16 bits, and the engine reads 0 as 65536.
    struct word_case {
        std::int32_t word;
        std::uint64_t ticks;
    };
    for (const word_case& c : {word_case{1, 2}, word_case{3559, 7118}, word_case{65535, 131070},
                               word_case{65536, 131072}, word_case{65537, 2}, word_case{65536 + 3559, 7118}}) {
        EXPECT_EQ(row_ticks_for(c.word), c.ticks) << c.word;
    }
}

TEST(machine_sound, each_machine_plays_the_note_at_its_clock_and_the_48ks_warbles) {
    // C-4, code 56, held for 16 rows, then two rows of silence.
    module_spec song = song_of(24);
    set_cell(song.patterns[0], 0, 0, note_cell(hit_note));
    set_cell(song.patterns[0], 16, 0, key_off_cell());
    const std::vector<std::uint8_t> module = build_module(song);
    // Every Spectrum in the table; those whose ULA contends I/O warble.
    for (const machine_spec& machine : machine_table{}) {
        if (!has_frame(machine)) continue;
        SCOPED_TRACE(machine.name);
        const bool warbles = machine.contended_from != 0;
        const rendered out = render(module, longest_preview_samples, machine.name);
        ASSERT_EQ(out.samples.size(), out.plan.samples);
        const std::size_t held_end = static_cast<std::size_t>(16.0 * row_ticks * samples_per_tick);
        const std::vector<std::int16_t> held(out.samples.begin() + 2000, out.samples.begin() + held_end - 2000);
        const std::vector<double> crossings = rising_crossings(held);
        ASSERT_GT(crossings.size(), 1000u);
        std::vector<double> periods;
        for (std::size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
        const double ideal = 56 * 59 * 44100.0 / machine.clock_hz;  // the period at the machine's clock, no waits
        std::sort(periods.begin(), periods.end());
        // The median, and the swing between the 5th and 95th percentiles: the rows' starts lie outside them.
        const double mean = periods[periods.size() / 2];
        const double swing = (periods[periods.size() * 95 / 100] - periods[periods.size() * 5 / 100]) / mean;
        if (warbles) {
            // The ULA holds the writes while it draws the screen: slower on the whole, and
            // slower still in the screen's part of each frame.
            EXPECT_GT(mean / ideal, 1.015);
            EXPECT_LT(mean / ideal, 1.07);
            EXPECT_GT(swing, 0.03);
        } else {
            EXPECT_NEAR(mean / ideal, 1.0, 0.001);
            EXPECT_LT(swing, 0.015);  // a period found between samples is good to a tenth of one
        }
        // The speaker rests low after the song; the high-pass brings it to 0.
        const std::vector<std::int16_t> tail(out.samples.end() - 200, out.samples.end());
        for (const std::int16_t sample : tail) ASSERT_LE(std::abs(sample), 80);
    }
}

TEST(machine_sound, the_one_bit_speaker_swings_as_far_as_two_high_voices) {
    // Both channels on one note: the speaker swings its whole way, and the
    // high-pass centres it. The band-limited edges ring past the levels, so
    // the levels are where the samples mostly stay: the quartiles.
    module_spec song = song_of(8);
    set_cell(song.patterns[0], 0, 0, note_cell(hit_note));
    set_cell(song.patterns[0], 0, 1, note_cell(hit_note));
    const rendered out = render(build_module(song), longest_preview_samples, "pentagon");
    std::vector<std::int16_t> middle(out.samples.begin() + 4000, out.samples.end() - 4000);
    std::sort(middle.begin(), middle.end());
    EXPECT_NEAR(middle[middle.size() / 4], -channel_level, channel_level * 0.05);
    EXPECT_NEAR(middle[middle.size() * 3 / 4], channel_level, channel_level * 0.05);
    // The ringing: a band-limited square's, some 9% of the swing past each level.
    const auto [low, high] = std::minmax_element(middle.begin(), middle.end());
    EXPECT_LT(*high, channel_level * 1.3);
    EXPECT_GT(*low, -channel_level * 1.3);
}

TEST(machine_sound, the_pictures_rows_start_at_their_first_writes) {
    module_spec song = song_of(24, 4);
    set_cell(song.patterns[0], 0, 0, note_cell(hit_note));
    set_cell(song.patterns[0], 5, 2, hit_cell());
    set_cell(song.patterns[0], 9, 1, note_cell(xm_note(5, 0)));
    const std::vector<std::uint8_t> module = build_module(song);
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    for (const char* name : {"48k", "pentagon", "ideal"}) {
        SCOPED_TRACE(name);
        const machine_spec& machine = *machine_named(name);
        const preview_plan plan = plan_preview(converted.song, longest_preview_samples, machine);
        const preview_picture picture = picture_of(image, plan);
        ASSERT_EQ(picture.row_seconds.size(), 24u);
        ASSERT_EQ(picture.row_codes.size(), 24u);
        EXPECT_EQ(picture.row_codes[5].code0, hit_marker);
        if (machine.kind == machine_kind::ideal) {
            EXPECT_NEAR(picture.row_seconds[23], 23 * row_ticks * 59 / 3500000.0, 1e-9);
            continue;
        }
        std::vector<std::uint64_t> firsts;
        std::uint64_t index = 0;
        const machine_request request{plan.song_data, static_cast<std::uint32_t>(row_ticks / 2), machine};
        play_machine_writes(request, [&](const beeper_write& write) {
            if (index++ % (2 * row_ticks) == 0) firsts.push_back(write.t_state);
            return true;
        });
        for (std::size_t r = 0; r < 24; ++r) {
            EXPECT_NEAR(picture.row_seconds[r], static_cast<double>(firsts[r] - firsts[0]) / machine.clock_hz, 1e-12);
        }
    }
}

// A cut preview's picture holds the rows that start before the cut, timed as
// an uncut walk times them, and only the marks in those rows: nothing past the
// cut is timed, so a song of many hours pictures as fast as its cut.
TEST(machine_sound, a_cut_pictures_rows_stop_at_the_cut) {
    // Marks at a note with a volume, and at a note of another instrument.
    cell_spec loud = note_cell(xm_note(4, 0));
    loud.volume = 0x40;
    module_spec short_song = song_of(24);
    set_cell(short_song.patterns[0], 0, 0, loud);
    set_cell(short_song.patterns[0], 9, 1, note_cell(xm_note(5, 2), 3));
    // 256 positions of 256 rows of 2.2 s (tempo word 65428, near the slowest):
    // some 40 hours, a mark at each position's start.
    module_spec hours = song_of(256);
    hours.tempo = 30;
    hours.bpm = 34;
    hours.orders.assign(256, 0);
    set_cell(hours.patterns[0], 0, 0, loud);
    struct cut_case {
        const char* what;
        const module_spec& song;
        std::uint64_t max_samples;
        std::size_t (*marks_in)(std::size_t rows);  // the marks in the song's first `rows` rows
    };
    const cut_case cases[] = {
        {"a short song cut in its fifth row", short_song, 20000, [](std::size_t) { return std::size_t{1}; }},
        {"40 hours cut at the page's 10 minutes", hours, 10 * 60 * preview_sample_rate,
         [](std::size_t rows) { return (rows + 255) / 256; }},
    };
    for (const cut_case& c : cases) {
        const std::vector<std::uint8_t> module = build_module(c.song);
        const module_image image = make_module_image(module.data(), module.size());
        const conversion converted = convert_module(image, message_sink{});
        ASSERT_FALSE(converted.error);
        for (const char* name : {"48k", "pentagon", "ideal"}) {
            SCOPED_TRACE(std::string(c.what) + " on " + name);
            const machine_spec& machine = *machine_named(name);
            const preview_plan plan = plan_preview(converted.song, c.max_samples, machine);
            ASSERT_TRUE(plan.summary.cut);
            const preview_picture picture = picture_of(image, plan);
            // The rows' starts a walk to twice the cut gives, in T-states at the machine's clock.
            const bool ideal = machine.kind == machine_kind::ideal;
            const std::uint64_t clock = ideal ? 3500000 : machine.clock_hz;
            const std::uint64_t cut_t_states = c.max_samples * clock / preview_sample_rate;
            std::vector<std::uint64_t> starts;
            if (ideal) {
                for (std::uint64_t t = 0; t < 2 * cut_t_states; t += plan.summary.row_ticks * 59) starts.push_back(t);
            } else {
                const machine_request request{plan.song_data, static_cast<std::uint32_t>(plan.summary.row_ticks / 2),
                                              machine};
                starts = machine_row_starts(request, 2 * cut_t_states);
            }
            std::size_t before_cut = 0;
            while (before_cut < starts.size() && starts[before_cut] * preview_sample_rate < c.max_samples * clock) {
                ++before_cut;
            }
            ASSERT_LT(before_cut, starts.size()) << "the walk should reach past the cut";
            ASSERT_EQ(picture.row_seconds.size(), before_cut);
            ASSERT_EQ(picture.row_codes.size(), before_cut);
            for (std::size_t r = 0; r < before_cut; ++r) {
                EXPECT_NEAR(picture.row_seconds[r], static_cast<double>(starts[r]) / static_cast<double>(clock), 1e-12);
                EXPECT_EQ(picture.row_codes[r].code0, step_row(plan.song_data, r / 8, r % 8).code0);
            }
            EXPECT_EQ(picture.marks.size(), c.marks_in(before_cut));
            for (const survey_mark& mark : picture.marks) EXPECT_LT(mark.place.song_row, before_cut);
        }
    }
}

TEST(machine_sound, a_cut_preview_is_timed_and_rendered_no_further_than_its_cut) {
    // 64 positions of 256 silent rows at tempo 31, BPM 32: over two hours on
    // any machine. The preview stops at a second; the report's length is
    // reckoned from that second's timing.
    module_spec song = song_of(256);
    song.tempo = 31;
    song.bpm = 32;
    song.orders.assign(64, 0);
    const std::vector<std::uint8_t> module = build_module(song);
    const rendered out = render(module, preview_sample_rate, "48k");
    EXPECT_TRUE(out.plan.summary.cut);
    EXPECT_EQ(out.samples.size(), preview_sample_rate);
    const double ideal_seconds = 64.0 * 256 * static_cast<double>(out.plan.summary.row_ticks) * 59 / 3500000;
    const double seconds = static_cast<double>(out.plan.summary.t_states) / out.plan.summary.clock_hz;
    EXPECT_GT(seconds, ideal_seconds);
    EXPECT_LT(seconds, ideal_seconds * 1.05);
}

// The one-walk preview a file gets must be the two-walk one standard output
// gets: the same bytes once its header is written again, and the same plan.
TEST(machine_sound, the_one_walk_preview_is_the_two_walk_one) {
    module_spec notes = song_of(24);
    set_cell(notes.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(notes.patterns[0], 3, 1, note_cell(xm_note(3, 7)));
    set_cell(notes.patterns[0], 9, 3, hit_cell());
    set_cell(notes.patterns[0], 17, 1, note_cell(xm_note(5, 2)));
    module_spec long_song = song_of(256);
    long_song.tempo = 31;
    long_song.bpm = 32;
    long_song.orders.assign(64, 0);
    set_cell(long_song.patterns[0], 0, 0, note_cell(xm_note(2, 0)));
    struct case_ {
        const char* what;
        module_spec song;
        std::uint64_t max_samples;
    };
    const case_ cases[] = {
        {"a whole song", notes, longest_preview_samples},
        {"cut in its fifth row", notes, 20000},
        {"cut a second into two hours", long_song, preview_sample_rate},
    };
    for (const case_& c : cases) {
        const std::vector<std::uint8_t> module = build_module(c.song);
        const module_image image = make_module_image(module.data(), module.size());
        const conversion converted = convert_module(image, message_sink{});
        ASSERT_FALSE(converted.error);
        for (const std::string& name : machine_names()) {
            SCOPED_TRACE(std::string(c.what) + " on " + name);
            const machine_spec& machine = *machine_named(name);
            const rendered two = render(module, c.max_samples, name.c_str());
            preview_plan plan;
            std::string once;
            const bool ok = put_preview_wav_once(
                converted.song, c.max_samples, machine, plan,
                [&once](const std::uint8_t* bytes, std::size_t size) {
                    once.append(reinterpret_cast<const char*>(bytes), size);
                    return true;
                },
                [&once](const std::array<std::uint8_t, wav_header_size>& header) {
                    once.replace(0, header.size(), reinterpret_cast<const char*>(header.data()), header.size());
                    return true;
                });
            ASSERT_TRUE(ok);
            EXPECT_TRUE(once == two.wav);
            EXPECT_EQ(plan.samples, two.plan.samples);
            EXPECT_EQ(plan.summary.cut, two.plan.summary.cut);
            EXPECT_EQ(plan.summary.t_states, two.plan.summary.t_states);
            EXPECT_EQ(plan.summary.paused, two.plan.summary.paused);
        }
    }
}

// On a machine a voice alone is the same writes at the same T-states, the
// other voice's held low: each write is high alone or not at all exactly
// where it is high with both voices.
TEST(machine_sound, a_voice_alone_keeps_every_write_and_its_t_state_and_holds_the_other_low) {
    const std::vector<std::uint8_t> module = build_module(duet());
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    for (const std::string& name : machine_names()) {
        const machine_spec& machine = *machine_named(name);
        if (machine.kind == machine_kind::ideal) continue;
        SCOPED_TRACE(name);
        const preview_plan plan = plan_preview(converted.song, longest_preview_samples, machine);
        const auto writes = [&](voice_solo solo) {
            machine_request request{plan.song_data, static_cast<std::uint32_t>(row_ticks / 2), machine};
            request.solo = solo;
            std::vector<beeper_write> all;
            play_machine_writes(request, [&all](const beeper_write& write) {
                all.push_back(write);
                return true;
            });
            return all;
        };
        const std::vector<beeper_write> both = writes(voice_solo::both);
        const std::vector<beeper_write> alone0 = writes(voice_solo::voice0);
        const std::vector<beeper_write> alone1 = writes(voice_solo::voice1);
        ASSERT_EQ(alone0.size(), both.size());
        ASSERT_EQ(alone1.size(), both.size());
        std::size_t high0 = 0, high1 = 0;
        for (std::size_t i = 0; i < both.size(); ++i) {
            ASSERT_EQ(alone0[i].t_state, both[i].t_state);
            ASSERT_EQ(alone1[i].t_state, both[i].t_state);
            ASSERT_FALSE(alone0[i].high && alone1[i].high) << "write " << i;
            ASSERT_EQ(alone0[i].high || alone1[i].high, both[i].high) << "write " << i;
            high0 += alone0[i].high ? 1 : 0;
            high1 += alone1[i].high ? 1 : 0;
        }
        EXPECT_GT(high0, 0u);
        EXPECT_GT(high1, 0u);
        // The WAV has the song's length, and the machine's report its timing.
        EXPECT_EQ(render(module, longest_preview_samples, name.c_str(), voice_solo::voice1).wav.size(),
                  render(module, longest_preview_samples, name.c_str()).wav.size());
    }
}

// In the engine's units, where no timing hangs on the codes, a voice alone is
// the song with the other voice's notes taken out, sample for sample; the
// hit stays with voice 0.
TEST(preview_sound, a_voice_alone_is_the_song_without_the_others_notes) {
    module_spec without1 = duet();
    module_spec without0 = duet();
    for (std::size_t row = 0; row < 24; ++row) {
        set_cell(without1.patterns[0], row, 1, cell_spec{});
        set_cell(without0.patterns[0], row, 0, cell_spec{});
    }
    set_cell(without0.patterns[0], 5, 2, cell_spec{});
    const std::vector<std::uint8_t> module = build_module(duet());
    EXPECT_EQ(render(module, longest_preview_samples, "ideal", voice_solo::voice0).samples,
              render(build_module(without1)).samples);
    EXPECT_EQ(render(module, longest_preview_samples, "ideal", voice_solo::voice1).samples,
              render(build_module(without0)).samples);
}
