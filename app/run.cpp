#include "app/run.h"

#include "convert/engine_units.h"
#include "convert/row_stream.h"
#include "output/song_writer.h"

#include <utility>

namespace {

constexpr const char banner_line[] = "xm2tarv converter by the xm2tarv developers (xm2tarv@example.org) 12'26\n";
constexpr const char usage_line[] = "Usage: xm2tarv filename.xm\n";

run_error error_line(std::string message) {
    return run_error{std::move(message)};
}

// The checks on the header values, in the order their messages take precedence.
std::optional<run_error> check_song_header(const song_header& header) {
    if (header.song_length == 0) return error_line("Error: Module should have at least one order position\n");
    if (header.song_length > 256) return error_line("Error: Module should have at most 256 order positions\n");
    if (header.channel_count < 2) return error_line("Error: Module should have at least two channels\n");
    return std::nullopt;
}

// The checks on the played patterns, which leave the conversion nothing to fail on.
std::optional<run_error> check_patterns(const module_image& image, const song_header& header) {
    const song_check check = check_song_patterns(image, header);
    switch (check.fault) {
        case pattern_fault::none:
            return std::nullopt;
        case pattern_fault::damaged:
            return error_line(format_line("Error: Pattern data is damaged (ptn:#%2.2x)\n", check.pattern_number));
        case pattern_fault::too_many_rows:
            return error_line("Error: Song should have at most 65536 rows\n");
    }
    return std::nullopt;
}

}  // namespace

conversion convert_module(const module_image& image, const message_sink& sink) {
    conversion result;
    if (!is_xm_module(image)) {
        result.error = error_line("Error: Not XM module\n");
        return result;
    }
    const std::optional<song_header> header = read_song_header(image);
    if (!header) {
        result.error = error_line("Error: Module header is incomplete\n");
        return result;
    }
    result.error = check_song_header(*header);
    if (!result.error) result.error = check_patterns(image, *header);
    if (result.error) return result;

    const note_code_table note_codes = build_note_codes();
    result.song.tempo_word = compute_tempo_word(header->tempo, header->bpm, sink);
    const row_stream stream = build_row_stream(image, *header, note_codes, sink);
    result.song.packed = pack_blocks(stream, sink);
    return result;
}

loaded_conversion load_and_convert(const std::string& input_path, const message_sink& sink) {
    loaded_conversion result;
    load_result loaded = load_module(input_path);
    switch (loaded.fault) {
        case load_fault::none:
            break;
        case load_fault::cant_open:
            result.error = error_line(format_line("Error: Can't open file %s\n", input_path.c_str()));
            return result;
        case load_fault::cant_read:
            result.error = error_line(format_line("Error: Can't read file %s\n", input_path.c_str()));
            return result;
    }
    result.image = std::move(loaded.image);
    conversion converted = convert_module(result.image, sink);
    result.error = std::move(converted.error);
    result.song = std::move(converted.song);
    return result;
}

run_error write_error(const std::string& output_path) {
    return error_line(format_line("Error: Can't write file %s\n", output_path.c_str()));
}

std::optional<run_error> run_conversion(const std::string& input_path, const message_sink& sink) {
    const loaded_conversion converted = load_and_convert(input_path, sink);
    if (converted.error) return converted.error;
    const converted_song& song = converted.song;
    if (!write_song_source(input_path, song.tempo_word, song.packed.orders, song.packed.blocks)) {
        return write_error(output_name_for(input_path));
    }
    return std::nullopt;
}

int run_command_line(const std::vector<std::string>& arguments, const message_sink& sink) {
    if (arguments.empty()) {
        emit(sink, "%s", banner_line);
        emit(sink, "%s", usage_line);
        return exit_success;
    }
    // Arguments after the first are ignored.
    const std::optional<run_error> error = run_conversion(arguments.front(), sink);
    if (!error) return exit_success;
    if (sink.print) sink.print(error->message);
    return exit_failure;
}
