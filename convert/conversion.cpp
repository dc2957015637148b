/*
 * Turns a loaded module into the engine's song, or into one error line saying why it was refused.
 * load_and_convert reads the file into the image and hands it to convert_module, which finishes
 * its checks before it builds anything. The note codes then shape the row stream, and the stream
 * is cut into blocks. Warnings go to the sink along the way, while errors travel back in the
 * result.
 */
#include "convert/conversion.h"

#include "convert/engine_units.h"
#include "convert/row_stream.h"
#include "platform/platform_files.h"

#include <new>
#include <stdexcept>
#include <utility>

namespace {

run_error error_line(std::string message) {
    return run_error{std::move(message)};
}

// The checks on the header values, in the order their messages take precedence.
std::optional<run_error> check_song_header(const song_header& header) {
    if (header.song_length == 0) return error_line("Error: Module should have at least one order position\n");
    if (header.song_length > 256) return error_line("Error: Module should have at most 256 order positions\n");
    // The packer reads channels 0 and 1 of the stream, so both have to exist.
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
    // Runs only on a header that passed, so the pattern check can count on 1 to 256 positions and
    // at least two channels.
    if (!result.error) result.error = check_patterns(image, *header);
    if (result.error) return result;

    const note_code_table note_codes = build_note_codes();
    // Computed before the stream and the blocks, so its warning comes ahead of theirs. Tempo 6 at
    // BPM 125 is a row of 120 ms, 3559.3 units, cut to 3559.
    result.song.tempo_word = compute_tempo_word(header->tempo, header->bpm, sink);
    const row_stream stream = build_row_stream(image, *header, note_codes, sink);
    result.song.packed = pack_blocks(stream, sink);
    return result;
}

loaded_conversion load_and_convert(const std::string& input_path, const message_sink& sink) {
    loaded_conversion result;
    byte_buffer& bytes = result.image.bytes;
    // The callback sizes the image's own buffer and returns its address, so the file is read
    // straight into place; a null return stands for no room.
    const whole_file_read read = read_whole_file(input_path, [&bytes](std::size_t size) -> std::uint8_t* {
        // The standard library is the only source of exceptions here: a file too
        // large to hold makes the buffer's growth throw, which becomes a failed read.
        try {
            bytes.resize(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        } catch (const std::length_error&) {
            return nullptr;
        }
        return bytes.data();
    });
    switch (read) {
        case whole_file_read::done:
            break;
        case whole_file_read::cant_open:
            result.error = error_line(format_line("Error: Can't open file %s\n", input_path.c_str()));
            return result;
        case whole_file_read::cant_read:
            // Drops whatever the failed read left, so the error comes with an empty image.
            bytes = byte_buffer();
            result.error = error_line(format_line("Error: Can't read file %s\n", input_path.c_str()));
            return result;
    }
    // The image is only read here and stays in the result beside the song. After a rejection the
    // song keeps its defaults: tempo word 0 and no blocks or orders.
    conversion converted = convert_module(result.image, sink);
    result.error = std::move(converted.error);
    result.song = std::move(converted.song);
    return result;
}

// Tempo 0 gives word 0, while BPM 0 or a row too long for 32 bits gives the most negative word;
// both are refused. A word above the highest one has already drawn a warning and passes.
std::optional<run_error> check_playable(const converted_song& song) {
    if (song.tempo_word >= 1) return std::nullopt;
    return error_line("Error: Tempo or BPM gives the rows no length to play\n");
}

run_error write_error(const std::string& output_path) {
    return error_line(format_line("Error: Can't write file %s\n", output_path.c_str()));
}
