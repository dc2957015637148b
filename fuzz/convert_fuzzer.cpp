// libFuzzer target: the fuzzer's bytes are taken as a loaded module and the
// choices a user makes on the command lines, and run through every check and
// stage, up to the text the writer would write, the preview's report, its
// picture and the first second of its WAV on the chosen machine, and, where
// the build has the player, the chosen output of xm2tarv-tap at the chosen
// address, read back.
//
// The input is the module followed by three bytes of choices (an input
// shorter than three bytes is all module, with every choice 0):
//   choice byte   bits 0-2  the machine, in machine_names()'s order (48k
//                           first), taken modulo their number
//                 bit 3     --loop
//                 bits 4-5  the output: 0 a .tap, 1 a .sna, 2 a .z80, 3 the
//                           song or the player alone for a program
//                 bits 6-7  the .z80's hardware: a machine's, in the table's order
//                           (48K, 128K, +2A/+3, Pentagon); for the output 3,
//                           bit 6: 0 the song's .bin, 1 the placed player's .c
//   address word  --org, low byte first, XOR #8000 (so zeros give the
//                 default #8000): any 16-bit value, so the refusals below
//                 #8000 and where the song does not fit are reached too
// The whole run is made twice: the first preview in one walk of the song, as
// xm2tarv-preview writes a file, the second in two, as it writes to a pipe;
// the two must give the same bytes and the same report.
// Besides what the sanitizers catch, it stops on any broken promise of the run.
#include "convert/conversion.h"
#include "engine/song_data.h"
#include "engine/tap_outputs.h"
#include "output/song_writer.h"
#include "preview/preview.h"
#if XM2TARV_FUZZ_MACHINE_FILES
#include "engine/engine.h"
#include "machine_files/machine_file_reader.h"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The preview renders the first second of every song it converts.
constexpr std::uint64_t preview_samples = preview_sample_rate;
constexpr std::size_t choice_bytes = 3;

// What the last bytes of the input choose.
struct choices {
    const machine_spec* machine = nullptr;
    bool loop = false;
    tap_output kind = tap_output::tape;  // a machine file, the song's .bin or the placed player
    unsigned z80_model = 0;  // a machine's row in the table
    std::uint16_t address = 0;
};

struct fuzz_input {
    const std::uint8_t* module = nullptr;
    std::size_t module_size = 0;
    choices chosen;
};

fuzz_input split_input(const std::uint8_t* data, std::size_t size) {
    std::uint8_t tail[choice_bytes] = {0, 0, 0};
    fuzz_input input{data, size, choices{}};
    if (size >= choice_bytes) {
        input.module_size = size - choice_bytes;
        std::copy(data + input.module_size, data + size, tail);
    }
    static const std::vector<std::string> names = machine_names();
    input.chosen.machine = machine_named(names[(tail[0] & 7u) % names.size()]);
    input.chosen.loop = (tail[0] & 8u) != 0;
    const tap_output kinds[] = {tap_output::tape, tap_output::snapshot, tap_output::z80_snapshot,
                                (tail[0] & 0x40u) != 0 ? tap_output::c_player : tap_output::song_bytes};
    input.chosen.kind = kinds[(tail[0] >> 4) & 3u];
    input.chosen.z80_model = (tail[0] >> 6) & 3u;
    input.chosen.address = static_cast<std::uint16_t>((tail[1] | tail[2] << 8) ^ 0x8000);
    return input;
}

// How the preview walks the song: once, going back for the WAV's header, or
// twice, timing it first.
enum class render_walk { once, twice };

struct outcome {
    conversion converted;
    std::vector<std::string> messages;
    std::string text;  // the source text, for a conversion
    std::vector<std::string> report;
    std::uint64_t wav_bytes = 0;
    std::uint64_t wav_hash = 0;  // of every WAV byte, in order
    std::string placement;       // the machine file's refusal, if any
    std::uint64_t machine_file_hash = 0;
};

[[noreturn]] void broken(const char* promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

void expect(bool holds, const char* promise) {
    if (!holds) broken(promise);
}

std::uint64_t hash_of(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 14695981039346656037u;
    for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211u;
    return hash;
}

// The picture: one start per row the preview holds (every row played when it
// holds the whole song), from the first write, one after another, the last
// inside the preview.
void check_picture(const module_image& image, const preview_plan& plan, const std::vector<std::string>& report) {
    const preview_picture picture = picture_of(image, plan);
    expect(picture.report == report, "the picture's report is the preview's");
    const std::size_t played = plan.summary.played_steps * song_block_bytes;
    const std::size_t rows = picture.row_seconds.size();
    expect(plan.summary.cut ? rows <= played : rows == played, "the picture has one start per row it holds");
    expect(picture.row_codes.size() == rows, "the picture has the codes of every row it holds");
    for (std::size_t r = 0; r < rows; ++r) {
        expect(r == 0 ? picture.row_seconds[r] == 0 : picture.row_seconds[r] > picture.row_seconds[r - 1],
               "the rows start at the first write and one after another");
    }
    expect(rows == 0 || picture.row_seconds.back() * preview_sample_rate < static_cast<double>(plan.samples + 1),
           "the last row starts inside the preview");
}

// The report, the first second of the preview's WAV, and its picture.
void preview_song(const module_image& image, const converted_song& song, const machine_spec& machine,
                  render_walk walk, outcome& result) {
    std::vector<std::uint8_t> wav;
    const byte_piece_sink put = [&wav](const std::uint8_t* bytes, std::size_t size) {
        wav.insert(wav.end(), bytes, bytes + size);
        return true;
    };
    preview_plan plan;
    bool written = false;
    if (walk == render_walk::once) {
        written = put_preview_wav_once(song, preview_samples, machine, plan, put,
                                       [&wav](const std::array<std::uint8_t, wav_header_size>& header) {
                                           if (wav.size() < wav_header_size) return false;
                                           std::copy(header.begin(), header.end(), wav.begin());
                                           return true;
                                       });
    } else {
        plan = plan_preview(song, preview_samples, machine);
        written = put_preview_wav(plan, put);
    }
    expect(written, "the preview is written");
    expect(plan.machine == &machine, "the preview plays the chosen machine");
    expect(plan.samples <= preview_samples, "the preview stops at its limit");
    expect(wav.size() == wav_header_size + 2 * plan.samples, "the WAV holds the planned samples");
    const std::array<std::uint8_t, wav_header_size> header = wav_header(plan.samples);
    expect(std::equal(header.begin(), header.end(), wav.begin()), "the WAV starts with the header of its samples");
    result.wav_bytes = wav.size();
    result.wav_hash = hash_of(wav);
    result.report = preview_report(image, plan);
    expect(result.report.size() >= 4, "the report has its three lines and at least one more");
    expect(result.report[0].rfind("Length: ", 0) == 0 && result.report[1].rfind("Blocks: ", 0) == 0 &&
               result.report[2].rfind("Song data: ", 0) == 0,
           "the report's first lines");
    for (const std::string& line : result.report) {
        expect(!line.empty() && line.find('\n') == line.size() - 1, "a report line is one line");
    }
    if (walk == render_walk::once) check_picture(image, plan, result.report);
}

#if XM2TARV_FUZZ_MACHINE_FILES


// A refusal is one error line that ends with the highest address taken.
void check_refusal_names(const std::string& message, unsigned highest_taken) {
    expect(message.rfind("Error: ", 0) == 0 && message.find('\n') == message.size() - 1, "a refusal is one error line");
    char highest[16];
    std::snprintf(highest, sizeof highest, "#%04X for it\n", highest_taken);
    const std::size_t named = std::string(highest).size();
    expect(message.size() > named && message.compare(message.size() - named, named, highest) == 0,
           "a refusal ends with the highest address the song takes");
}

// The refusal of a placement: one line, and the highest address it names is
// one the song builds at, the highest.
std::string check_refusal(const std::vector<std::uint8_t>& data, const std::vector<address_range>& ranges) {
    const std::string message = placement_error(data.size(), song_tempo_word(data)).message;
    if (ranges.empty()) {
        expect(message == "Error: The song is too long for the Spectrum's memory\n", "a song that fits nowhere is too long");
        return message;
    }
    check_refusal_names(message, ranges.back().last);
    program_options at_highest;
    at_highest.address = ranges.back().last;
    expect(build_machine_program(data, at_highest).has_value(), "the song builds at the highest address named");
    if (ranges.back().last < 0xFFFF) {
        at_highest.address = static_cast<std::uint16_t>(ranges.back().last + 1);
        expect(!build_machine_program(data, at_highest), "the song does not build past the highest address named");
    }
    return message;
}

// The song as placed in `bytes` from `at`, to lie at `address`: its bytes,
// with the block base moved to where its blocks lie.
void check_placed_song(const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& bytes, std::size_t at,
                       unsigned long address) {
    expect(data.size() > song_orders_offset, "a song has its header");
    expect(bytes.size() >= at + data.size(), "the song is whole where it lies");
    const auto from = [](const std::vector<std::uint8_t>& of, std::size_t offset) {
        return of.begin() + static_cast<std::ptrdiff_t>(offset);
    };
    expect(std::equal(from(data, song_orders_offset), data.end(), from(bytes, at + song_orders_offset)),
           "the song's bytes are carried as they are");
    const auto word_at = [](const std::vector<std::uint8_t>& of, std::size_t offset) {
        return static_cast<unsigned>(of[offset] | of[offset + 1] << 8u);
    };
    expect(word_at(bytes, at) == word_at(data, 0) &&
               word_at(bytes, at + song_base_offset) == ((word_at(data, song_base_offset) + address) & 0xFFFFu),
           "the song's tempo word as it is, and its block base naming where its blocks lie");
}

// The block's parts where the program says, all below the top of memory.
void check_program(const std::vector<std::uint8_t>& data, const machine_program& program, std::uint16_t address) {
    expect(program.address == address, "the program lies at the address asked for");
    expect(program.bytes.size() == program_size_for(data.size()), "the program holds the player, its call and the song");
    expect(program.address + program.bytes.size() <= memory_end, "the program ends inside memory");
    expect(program.start == program.address + player_size(), "the call follows the player");
    expect(program.stop > program.start && program.stop < program.address + program.bytes.size(),
           "the snapshot's wait lies in the call");
    const std::size_t tables_end = program.workspace + player_workspace_size(song_tempo_word(data));  // sized to the rows
    expect(program.workspace % 256 == 0 && program.workspace >= uncontended_start && tables_end <= memory_end,
           "the tables lie on a page, in uncontended memory");
    expect(tables_end <= program.address || program.workspace >= program.address + program.bytes.size(),
           "the tables lie clear of the program");
    const std::size_t song_at = program.bytes.size() - data.size();
    check_placed_song(data, program.bytes, song_at, program.address + song_at);
}

// The chosen machine file, read back: the block lies at the program's
// address, below the top of memory, and the machine goes on at its call.
std::vector<std::uint8_t> check_machine_file(const machine_program& program, const choices& chosen) {
    const auto holds_program = [&program](const std::vector<std::uint8_t>& memory) {
        return std::equal(program.bytes.begin(), program.bytes.end(), memory.begin() + program.address);
    };
    if (chosen.kind == tap_output::tape) {
        std::vector<std::uint8_t> tape = tape_file(program, "fuzz");
        const std::optional<machine_files::loaded_tape> loaded = machine_files::read_loader_tape(tape);
        expect(loaded.has_value(), "the tape is a loader and a code block");
        expect(loaded->code_start == program.address && loaded->code == program.bytes, "the tape loads the program");
        expect(loaded->code_start + loaded->code_length <= memory_end, "the tape's code ends inside memory");
        expect(loaded->usr == program.start, "the loader calls the program");
        expect(loaded->clear == loader_clear_for(program) && loaded->clear < program.address &&
                   loaded->clear < program.workspace,
               "the loader's CLEAR lies below the program and its tables");
        return tape;
    }
    if (chosen.kind == tap_output::snapshot) {
        std::vector<std::uint8_t> sna = snapshot_file(program);
        const std::optional<machine_files::snapshot_state> state = machine_files::read_sna(sna);
        expect(state.has_value() && holds_program(state->memory) && state->pc == program.start,
               "the .sna holds the program and starts it");
        return sna;
    }
    std::vector<std::uint8_t> z80 = z80_snapshot_file(program, machine_rows[chosen.z80_model % machine_kinds].z80);
    const std::optional<machine_files::snapshot_state> state = machine_files::read_z80(z80);
    expect(state.has_value() && holds_program(state->memory) && state->pc == program.start,
           "the .z80 holds the program and starts it");
    return z80;
}

// The song's .bin at the chosen address, read back as the song assembled
// there and ending by #FFFF, or the refusal naming the highest address.
void place_song_bytes(const std::vector<std::uint8_t>& data, std::uint16_t address, outcome& result) {
    const bool fits = part_fits(song_part(address, data.size()));
    expect(fits == (address + data.size() <= memory_end), "a song's .bin is taken wherever it ends by #FFFF");
    if (!fits) {
        result.placement = song_placement_error(data.size()).message;
        check_refusal_names(result.placement, static_cast<unsigned>(memory_end - data.size()));
        return;
    }
    const std::vector<std::uint8_t> bytes = place_song_data(data, address);
    expect(bytes.size() == data.size(), "a song's .bin is the song's bytes");
    check_placed_song(data, bytes, 0, address);
    result.machine_file_hash = hash_of(bytes);
}

// The placed C player at the chosen address, read back: its array holds the
// player's bytes for that place, its tables on a page clear of it, all from
// #8000 to #FFFF; or the refusal naming the highest address it takes.
void place_c_player(const std::vector<std::uint8_t>& data, std::uint16_t address, outcome& result) {
    const std::uint16_t rows = song_tempo_word(data);
    const std::optional<player_placement> placement = c_player_placement(address, rows);
    if (address < tap_output_of(tap_output::c_player).lowest_org) {
        expect(!placement, "the placed player lies from the lowest --org its kind takes");
        return;
    }
    if (!placement) {
        result.placement = c_player_error(rows).message;
        unsigned long highest = memory_end - 1;
        while (highest >= uncontended_start && !c_player_placement(highest, rows)) --highest;
        if (highest < uncontended_start) {
            expect(result.placement == "Error: The song is too long for the Spectrum's memory\n",
                   "a player that fits nowhere is too long");
            return;
        }
        check_refusal_names(result.placement, static_cast<unsigned>(highest));
        return;
    }
    const std::string text = player_c_source(*placement);
    const std::optional<machine_files::c_player> read = machine_files::read_c_player(text);
    expect(read.has_value(), "the placed player's .c holds its array");
    const unsigned long tables_end = read->workspace + player_workspace_size(rows);
    expect(read->code == address && read->workspace == placement->workspace, "the array lies at --org, its tables as placed");
    expect(read->bytes == player_code_at(*placement), "the array's bytes are the player placed there");
    expect(read->code + read->bytes.size() <= memory_end, "the placed player ends by #FFFF");
    expect(read->workspace % 256 == 0 && read->workspace >= uncontended_start && tables_end <= memory_end,
           "the placed player's tables lie on a page, in uncontended memory");
    expect(tables_end <= read->code || read->workspace >= read->code + read->bytes.size(),
           "the placed player's tables lie clear of its code");
    result.machine_file_hash = hash_of(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The chosen output of a playable song at the chosen address, or the refusal.
void place_song(const converted_song& song, const choices& chosen, outcome& result) {
    const std::vector<std::uint8_t> data = assemble_song_data(song);
    if (chosen.kind == tap_output::song_bytes) {
        place_song_bytes(data, chosen.address, result);
        return;
    }
    if (chosen.kind == tap_output::c_player) {
        place_c_player(data, chosen.address, result);
        return;
    }
    program_options options;
    options.address = chosen.address;
    options.loop = chosen.loop;
    const std::optional<machine_program> program = build_machine_program(data, options);
    const std::vector<address_range> ranges = program_addresses_for(data.size(), song_tempo_word(data));
    const bool taken = std::any_of(ranges.begin(), ranges.end(), [&](const address_range& range) {
        return chosen.address >= range.first && chosen.address <= range.last;
    });
    expect(program.has_value() == taken, "a song builds exactly at the addresses it takes");
    if (!program) {
        result.placement = check_refusal(data, ranges);
        return;
    }
    check_program(data, *program, chosen.address);
    result.machine_file_hash = hash_of(check_machine_file(*program, chosen));
}

#endif

outcome convert_bytes(const fuzz_input& input, render_walk walk) {
    outcome result;
    const module_image image = make_module_image(input.module, input.module_size);
    const message_sink sink{[&result](const std::string& line) { result.messages.push_back(line); }};
    result.converted = convert_module(image, sink);
    if (!result.converted.error) {
        const converted_song& song = result.converted.song;
        result.text = format_song_source(song);
        if (!check_playable(song)) {
            preview_song(image, song, *input.chosen.machine, walk, result);
#if XM2TARV_FUZZ_MACHINE_FILES
            place_song(song, input.chosen, result);
#endif
        }
    }
    return result;
}

std::size_t count_lines(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') ++count;
    }
    return count;
}

// Rows the song plays, counted from the pattern headers alone.
std::size_t song_rows(const fuzz_input& input) {
    const module_image image = make_module_image(input.module, input.module_size);
    const song_header header = *read_song_header(image);
    std::size_t rows = 0;
    for (std::size_t position = 0; position < played_positions(header); ++position) {
        rows += locate_played_pattern(image, header, header.order_table[position]).row_count;
    }
    return rows;
}

void check_rejection(const outcome& result) {
    const std::string& message = result.converted.error->message;
    expect(message.rfind("Error: ", 0) == 0, "an error starts with \"Error: \"");
    expect(message.find('\n') == message.size() - 1, "an error is one line");
    expect(result.messages.empty(), "a rejected module prints no warning");
    expect(result.converted.song.packed.orders.entries.empty() && result.converted.song.packed.blocks.blocks.empty(),
           "a rejected module converts nothing");
}

void check_conversion(const outcome& result, const fuzz_input& input) {
    const std::string& text = result.text;
    expect(text.rfind("module\n", 0) == 0, "the text starts with the label");
    expect(count_lines(text, "\tdb #00\n") == 1, "one end of the order list");
    expect(count_lines(text, ".p\n") == 1, "one block label");
    const std::size_t orders_start = text.find("\tdw .p-8\n");
    expect(orders_start != std::string::npos, "the block offset word");
    const std::size_t orders_end = text.find("\tdb #00\n");
    const std::string orders = text.substr(orders_start, orders_end - orders_start);
    expect(count_lines(orders, "\tdb #") == song_rows(input) / 8, "one order line per eight rows");
    for (const std::string& message : result.messages) {
        expect(message.rfind("Warning: ", 0) == 0, "a converted module prints only warnings");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz_input input = split_input(data, size);
    const outcome first = convert_bytes(input, render_walk::once);
    if (first.converted.error) {
        check_rejection(first);
    } else {
        check_conversion(first, input);
    }
    const outcome second = convert_bytes(input, render_walk::twice);
    expect(second.converted.error.has_value() == first.converted.error.has_value(), "the same bytes, the same result");
    if (first.converted.error) {
        expect(second.converted.error->message == first.converted.error->message, "the same bytes, the same error");
    }
    expect(second.messages == first.messages, "the same bytes, the same warnings");
    expect(second.text == first.text, "the same bytes, the same text");
    expect(second.report == first.report, "one walk or two, the same report");
    expect(second.wav_bytes == first.wav_bytes && second.wav_hash == first.wav_hash, "one walk or two, the same WAV");
    expect(second.placement == first.placement && second.machine_file_hash == first.machine_file_hash,
           "the same bytes, the same machine file");
    return 0;
}
