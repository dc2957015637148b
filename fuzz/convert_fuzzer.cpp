// libFuzzer target: the fuzzer's bytes are taken as a loaded module and run
// through every check and stage, up to the text the writer would write, the
// preview's report and the first seconds of its WAV, and, where the build has
// the player, the tape and the snapshot that carry it.
// Besides what the sanitizers catch, it stops on any broken promise of the run.
#include "convert/conversion.h"
#include "output/song_writer.h"
#include "preview/preview.h"
#if XM2TARV_FUZZ_MACHINE_FILES
#include "engine/engine.h"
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

struct outcome {
    conversion converted;
    std::vector<std::string> messages;
    std::string text;  // the source text, for a conversion
    std::vector<std::string> report;
    std::uint64_t wav_bytes = 0;
    std::uint64_t wav_hash = 0;  // of every WAV byte, in order
};

[[noreturn]] void broken(const char* promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

void expect(bool holds, const char* promise) {
    if (!holds) broken(promise);
}

// The report and the first seconds of the preview's WAV.
void preview_song(const module_image& image, const converted_song& song, outcome& result) {
    const preview_plan plan = plan_preview(song, preview_samples);
    expect(plan.samples <= preview_samples, "the preview stops at its limit");
    std::string header;
    const bool written = put_preview_wav(plan, [&](const std::uint8_t* bytes, std::size_t size) {
        if (result.wav_bytes < wav_header_size) header.append(reinterpret_cast<const char*>(bytes), size);
        result.wav_bytes += size;
        for (std::size_t i = 0; i < size; ++i) result.wav_hash = (result.wav_hash ^ bytes[i]) * 1099511628211u;
        return true;
    });
    expect(written, "the preview is written");
    expect(result.wav_bytes == wav_header_size + 2 * plan.samples, "the WAV holds the planned samples");
    expect(header.size() == wav_header_size && header.compare(0, 4, "RIFF") == 0, "the WAV starts with its header");
    result.report = preview_report(image, plan);
    expect(result.report.size() >= 4, "the report has its three lines and at least one more");
    expect(result.report[0].rfind("Length: ", 0) == 0 && result.report[1].rfind("Blocks: ", 0) == 0 &&
               result.report[2].rfind("Song data: ", 0) == 0,
           "the report's first lines");
    for (const std::string& line : result.report) {
        expect(!line.empty() && line.find('\n') == line.size() - 1, "a report line is one line");
    }
}

#if XM2TARV_FUZZ_MACHINE_FILES

constexpr std::size_t tape_header_bytes = 17;
constexpr std::size_t snapshot_bytes = 27 + 48 * 1024;

// The tape's blocks: each one's length word, flag and checksum, the four in
// their order, and the code block as long as the player and the song.
void check_tape(const std::vector<std::uint8_t>& tape, const machine_program& program) {
    std::vector<std::vector<std::uint8_t>> blocks;
    std::size_t at = 0;
    while (at + 2 <= tape.size()) {
        const std::size_t length = tape[at] | static_cast<std::size_t>(tape[at + 1]) << 8u;
        expect(length >= 2 && at + 2 + length <= tape.size(), "a tape block lies inside the tape");
        std::uint8_t check = 0;
        for (std::size_t i = 0; i < length; ++i) check = static_cast<std::uint8_t>(check ^ tape[at + 2 + i]);
        expect(check == 0, "a tape block's checksum");
        blocks.emplace_back(tape.begin() + static_cast<std::ptrdiff_t>(at + 2),
                            tape.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
    }
    expect(at == tape.size() && blocks.size() == 4, "the tape is four whole blocks");
    for (std::size_t i = 0; i < 4; ++i) {
        expect(blocks[i].front() == (i % 2 == 0 ? 0x00 : 0xFF), "headers and data blocks alternate");
    }
    expect(blocks[0].size() == tape_header_bytes + 2 && blocks[2].size() == tape_header_bytes + 2,
           "a header holds 17 bytes");
    for (const std::size_t header : {std::size_t{0}, std::size_t{2}}) {
        const std::size_t told = blocks[header][12] | static_cast<std::size_t>(blocks[header][13]) << 8u;
        expect(told + 2 == blocks[header + 1].size(), "a header tells its data block's length");
    }
    expect(blocks[2][1] == 3, "the second header is for code");
    expect(blocks[3].size() == program.bytes.size() + 2, "the code block carries the program");
    const std::size_t code_at = blocks[2][14] | static_cast<std::size_t>(blocks[2][15]) << 8u;
    expect(code_at == program.address, "the code loads at the player's address");
}

// The tape and the snapshot of a playable song, or the reason it has none.
void check_machine_files(const converted_song& song) {
    const std::vector<std::uint8_t> data = assemble_song_data(song);
    const std::optional<machine_program> program = build_machine_program(data);
    if (!program) {
        // The tables go on a page at the top of memory: at most 255 bytes lost to that.
        expect(player_default_address + player_size() + data.size() + player_workspace_size() + 255 > 0x10000u,
               "only a song that does not fit has no program");
        return;
    }
    expect(program->bytes.size() > player_size() + data.size(), "the program holds the player, its call and the song");
    expect(program->start == program->address + player_size(), "the call follows the player");
    expect(program->address + program->bytes.size() <= program->workspace, "the program ends below the tables");
    expect(program->workspace % 256 == 0 && program->workspace + player_workspace_size() <= 0x10000u,
           "the tables lie on a page, inside memory");
    const std::size_t song_at = program->bytes.size() - data.size();
    expect(std::equal(data.begin() + song_base_offset + 2, data.end(),
                      program->bytes.begin() + static_cast<std::ptrdiff_t>(song_at + song_base_offset + 2)),
           "the program carries the song's bytes");
    const auto word_at = [&](std::size_t at) {
        return static_cast<unsigned>(program->bytes[at] | program->bytes[at + 1] << 8u);
    };
    const unsigned base = data[song_base_offset] | static_cast<unsigned>(data[song_base_offset + 1]) << 8u;
    expect(word_at(song_at + song_base_offset) == ((base + program->address + song_at) & 0xFFFFu),
           "the song's block base names where its blocks lie");
    check_tape(tape_file(*program, "fuzz"), *program);
    expect(snapshot_file(*program).size() == snapshot_bytes, "a 48K snapshot's size");
}

#endif

outcome convert_bytes(const std::uint8_t* data, std::size_t size) {
    outcome result;
    const module_image image = make_module_image(data, size);
    const message_sink sink{[&result](const std::string& line) { result.messages.push_back(line); }};
    result.converted = convert_module(image, sink);
    if (!result.converted.error) {
        const converted_song& song = result.converted.song;
        result.text = format_song_source(song);
        if (!check_playable(song)) {
            preview_song(image, song, result);
#if XM2TARV_FUZZ_MACHINE_FILES
            check_machine_files(song);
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
std::size_t song_rows(const std::uint8_t* data, std::size_t size) {
    const module_image image = make_module_image(data, size);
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

void check_conversion(const outcome& result, const std::uint8_t* data, std::size_t size) {
    const std::string& text = result.text;
    expect(text.rfind("module\n", 0) == 0, "the text starts with the label");
    expect(count_lines(text, "\tdb #00\n") == 1, "one end of the order list");
    expect(count_lines(text, ".p\n") == 1, "one block label");
    const std::size_t orders_start = text.find("\tdw .p-8\n");
    expect(orders_start != std::string::npos, "the block offset word");
    const std::size_t orders_end = text.find("\tdb #00\n");
    const std::string orders = text.substr(orders_start, orders_end - orders_start);
    expect(count_lines(orders, "\tdb #") == song_rows(data, size) / 8, "one order line per eight rows");
    for (const std::string& message : result.messages) {
        expect(message.rfind("Warning: ", 0) == 0, "a converted module prints only warnings");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const outcome first = convert_bytes(data, size);
    if (first.converted.error) {
        check_rejection(first);
    } else {
        check_conversion(first, data, size);
    }
    const outcome second = convert_bytes(data, size);
    expect(second.converted.error.has_value() == first.converted.error.has_value(), "the same bytes, the same result");
    if (first.converted.error) {
        expect(second.converted.error->message == first.converted.error->message, "the same bytes, the same error");
    }
    expect(second.messages == first.messages, "the same bytes, the same warnings");
    expect(second.text == first.text, "the same bytes, the same text");
    expect(second.report == first.report, "the same bytes, the same report");
    expect(second.wav_bytes == first.wav_bytes && second.wav_hash == first.wav_hash, "the same bytes, the same WAV");
    return 0;
}
