// Writes the fuzzer's seed corpus into a folder: small modules that reach
// every branch of the reader, sound and damaged, all made by the module
// builder, each followed by the fuzz target's three bytes of choices; a few
// sound songs again with the other machines, files, addresses and --loop.
#include "builder/module_builder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace xm_builder;

namespace {

using seed = std::pair<std::string, std::vector<std::uint8_t>>;

// A pattern with a little of everything in the two melodic channels and a hit.
pattern_spec busy_pattern(std::uint16_t rows, std::uint16_t channels, cell_packing packing) {
    pattern_spec pattern = empty_pattern(rows, channels);
    pattern.packing = packing;
    for (std::size_t row = 0; row < rows; row += 2) {
        set_cell(pattern, row, 0, note_cell(xm_note(static_cast<int>(row / 2 % 8), static_cast<int>(row % 12))));
    }
    set_cell(pattern, 1, 1, note_cell(xm_note(3, 4)));
    if (rows > 3) set_cell(pattern, 3, 1, key_off_cell());
    if (rows > 5) set_cell(pattern, 5, 1, finetuned_cell(xm_note(2, 0), 0x0));
    if (rows > 6) set_cell(pattern, 6, 0, finetuned_cell(xm_note(0, 0), 0xF));
    if (rows > 4) set_cell(pattern, 4, channels - 1, hit_cell());
    if (rows > 7) set_cell(pattern, 7, 0, note_cell(xm_note(4, 2), 3));
    return pattern;
}

module_spec two_pattern_song(cell_packing packing) {
    module_spec song;
    song.channels = 4;
    song.orders = {0, 1, 0};
    song.patterns = {busy_pattern(16, 4, packing), busy_pattern(8, 4, packing)};
    return song;
}

// Songs the converter takes, some with warnings.
void add_sound_songs(std::vector<seed>& seeds) {
    seeds.emplace_back("packed", build_module(two_pattern_song(cell_packing::packed)));
    seeds.emplace_back("full", build_module(two_pattern_song(cell_packing::full)));

    module_spec minimal;
    minimal.channels = 2;
    minimal.orders = {0};
    minimal.patterns = {busy_pattern(8, 2, cell_packing::packed)};
    seeds.emplace_back("minimal", build_module(minimal));

    module_spec empty = minimal;
    empty.patterns = {empty_pattern(8, 2)};
    empty.patterns[0].data = std::vector<std::uint8_t>();
    seeds.emplace_back("pattern_without_data", build_module(empty));

    module_spec unstored = minimal;
    unstored.orders = {0, 5, 0};
    seeds.emplace_back("unstored_pattern", build_module(unstored));

    module_spec none_stored = minimal;
    none_stored.patterns.clear();
    seeds.emplace_back("no_patterns_stored", build_module(none_stored));

    module_spec odd_rows = minimal;
    odd_rows.patterns = {busy_pattern(13, 2, cell_packing::packed)};
    seeds.emplace_back("rows_not_a_multiple_of_8", build_module(odd_rows));

    module_spec tempo = minimal;
    tempo.tempo = 31;
    tempo.bpm = 32;
    seeds.emplace_back("tempo_out_of_range", build_module(tempo));
    tempo.bpm = 0;
    seeds.emplace_back("bpm_zero", build_module(tempo));

    module_spec wide = minimal;
    wide.channels = 32;
    wide.patterns = {busy_pattern(16, 32, cell_packing::packed)};
    seeds.emplace_back("thirty_two_channels", build_module(wide));

    module_spec huge_width = minimal;
    huge_width.channels = 65535;
    huge_width.orders = {0, 0, 0, 0};
    huge_width.patterns = {empty_pattern(64, 1)};
    huge_width.patterns[0].data = std::vector<std::uint8_t>{0x80, 0x80, 0x81, 0x31};
    seeds.emplace_back("many_channels", build_module(huge_width));

    module_spec padded = minimal;
    padded.patterns[0].header_length = 12;
    padded.header_size = 300;
    padded.sample_bytes = 64;
    seeds.emplace_back("padded_header_and_samples", build_module(padded));

    // More than 255 distinct blocks: every step of channel 0 holds another note.
    module_spec many_blocks;
    many_blocks.channels = 2;
    many_blocks.orders = {0, 1, 2, 3, 4};
    for (int p = 0; p < 5; ++p) {
        pattern_spec pattern = empty_pattern(64, 2);
        for (std::size_t row = 0; row < 64; ++row) {
            set_cell(pattern, row, 0, note_cell(static_cast<std::uint8_t>(1 + (row * 7 + static_cast<std::size_t>(p) * 13) % 96)));
            set_cell(pattern, row, 1, note_cell(static_cast<std::uint8_t>(1 + (row * 5 + static_cast<std::size_t>(p) * 3) % 96)));
        }
        many_blocks.patterns.push_back(pattern);
    }
    seeds.emplace_back("many_blocks", build_module(many_blocks));
    seeds.emplace_back("every_report_finding", build_module(every_report_finding_song()));
}

// Modules the converter must reject, one fault each.
void add_damaged_modules(std::vector<seed>& seeds) {
    const std::vector<std::uint8_t> sound = build_module(two_pattern_song(cell_packing::packed));
    seeds.emplace_back("signature_only", std::vector<std::uint8_t>(sound.begin(), sound.begin() + 17));
    seeds.emplace_back("cut_in_the_order_table", std::vector<std::uint8_t>(sound.begin(), sound.begin() + 200));
    seeds.emplace_back("cut_in_a_pattern_header", std::vector<std::uint8_t>(sound.begin(), sound.begin() + 340));
    seeds.emplace_back("cut_in_pattern_data", std::vector<std::uint8_t>(sound.begin(), sound.begin() + 360));
    std::vector<std::uint8_t> not_xm = sound;
    not_xm[0] = 'e';
    seeds.emplace_back("not_xm", not_xm);

    module_spec song = two_pattern_song(cell_packing::packed);
    song.song_length = 0;
    seeds.emplace_back("song_length_zero", build_module(song));
    song.song_length = 257;
    seeds.emplace_back("song_length_257", build_module(song));
    song.song_length.reset();
    song.channels = 1;
    seeds.emplace_back("one_channel", build_module(song));

    song = two_pattern_song(cell_packing::packed);
    song.patterns[1].packed_size = 0xFFFF;
    seeds.emplace_back("packed_size_past_the_end", build_module(song));
    // The builder would pad a long header out for real, so the field is patched in.
    std::vector<std::uint8_t> huge_header = sound;
    huge_header[336] = 0xF0;
    huge_header[337] = huge_header[338] = huge_header[339] = 0xFF;
    seeds.emplace_back("huge_header_length", huge_header);
    song = two_pattern_song(cell_packing::packed);
    song.pattern_count = 9;
    song.orders = {0, 1, 4};
    seeds.emplace_back("pattern_count_beyond_stored", build_module(song));

    module_spec long_song;
    long_song.channels = 2;
    long_song.orders.assign(256, 0);
    long_song.patterns = {empty_pattern(257, 2)};
    long_song.patterns[0].data = std::vector<std::uint8_t>();
    seeds.emplace_back("too_many_rows", build_module(long_song));
}

// The choices fuzz/convert_fuzzer.cpp reads from an input's last three
// bytes: the choice byte (bits 0-2 the machine in machine_names()'s order,
// bit 3 --loop, bits 4-5 the output: .tap, .sna, .z80, or 3 for a program's
// own; bits 6-7 the .z80's model, or for 3 bit 6: the song's .bin or the
// placed player's .c), then the --org address XOR #8000, low byte first.
struct choice_tail {
    const char* name;
    std::uint8_t choice;
    std::uint16_t address;
};

constexpr choice_tail plain_tail{"", 0x00, 0x8000};  // the 48K, a tape at #8000
constexpr choice_tail other_tails[] = {
    {"_128k_z80_c000", 0x01 | 0x20 | 0x40, 0xC000},
    {"_plus3_z80_faad", 0x02 | 0x20 | 0x80, 0xFAAD},
    {"_pentagon_z80_fd00", 0x03 | 0x20 | 0xC0, 0xFD00},
    {"_ideal_loop_sna_ffff", 0x04 | 0x08 | 0x10, 0xFFFF},
    {"_48k_sna_7fff", 0x10, 0x7FFF},
    {"_48k_loop_tape_f000", 0x08, 0xF000},
    {"_bin_0000", 0x30, 0x0000},
    {"_bin_ff64", 0x30, 0xFF64},
    {"_player_c_c000", 0x70, 0xC000},
    {"_player_c_ff00", 0x70, 0xFF00},
};

std::vector<std::uint8_t> with_tail(std::vector<std::uint8_t> module, const choice_tail& tail) {
    const unsigned address = tail.address ^ 0x8000u;
    module.push_back(tail.choice);
    module.push_back(static_cast<std::uint8_t>(address & 0xFF));
    module.push_back(static_cast<std::uint8_t>(address >> 8));
    return module;
}

// Every seed with the plain choices, and the sound songs that play a while
// with each of the others.
std::vector<seed> with_choices(const std::vector<seed>& modules) {
    std::vector<seed> inputs;
    for (const seed& module : modules) {
        inputs.emplace_back(module.first, with_tail(module.second, plain_tail));
        if (module.first != "packed" && module.first != "every_report_finding" && module.first != "many_blocks") continue;
        for (const choice_tail& tail : other_tails) {
            inputs.emplace_back(module.first + tail.name, with_tail(module.second, tail));
        }
    }
    return inputs;
}

}  // namespace

// make_seed_corpus folder: the fuzz target's inputs, each a module and its
// choice bytes (NAME.input); make_seed_corpus --modules folder: the modules
// alone (NAME.xm), for the tests that feed them to the programs and the page.
int main(int argc, char** argv) {
    const bool modules_only = argc == 3 && std::string(argv[1]) == "--modules";
    if (argc != 2 && !modules_only) {
        std::fprintf(stderr, "usage: make_seed_corpus [--modules] folder\n");
        return 2;
    }
    std::vector<seed> seeds;
    add_sound_songs(seeds);
    add_damaged_modules(seeds);
    const std::string folder = argv[argc - 1];
    for (const seed& entry : modules_only ? seeds : with_choices(seeds)) {
        const std::string path = folder + "/" + entry.first + (modules_only ? ".xm" : ".input");
        if (!write_file(path, entry.second)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
