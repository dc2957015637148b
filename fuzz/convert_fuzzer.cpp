// libFuzzer target: the fuzzer's bytes are taken as a loaded module and run
// through every check and stage, up to the text the writer would write, the
// preview's report and the first seconds of its WAV.
// Besides what the sanitizers catch, it stops on any broken promise of the run.
#include "app/run.h"
#include "output/song_writer.h"
#include "preview/preview.h"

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

outcome convert_bytes(const std::uint8_t* data, std::size_t size) {
    outcome result;
    const module_image image = make_module_image(data, size);
    const message_sink sink{[&result](const std::string& line) { result.messages.push_back(line); }};
    result.converted = convert_module(image, sink);
    if (!result.converted.error) {
        const converted_song& song = result.converted.song;
        result.text = format_song_source(song.tempo_word, song.packed.orders, song.packed.blocks);
        if (!check_playable(song)) preview_song(image, song, result);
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
