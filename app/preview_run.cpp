#include "app/preview_run.h"

#include "output/file_replace.h"
#include "output/song_writer.h"
#include "platform/platform_files.h"
#include "preview/preview.h"

#include <cstdio>

namespace {

// The speakers' names as a line: "line, raw or tv".
std::string speaker_list() {
    const std::vector<std::string> names = speaker_names();
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

// The speaker --speaker names, or nothing and the error line that lists them.
const speaker_spec* speaker_option(const std::string& value, std::optional<run_error>& error) {
    const speaker_spec* speaker = speaker_named(value);
    if (speaker == nullptr) {
        error = run_error{format_line("Error: Unknown speaker %s: --speaker takes %s\n", value.c_str(),
                                      speaker_list().c_str())};
    }
    return speaker;
}

#ifndef XM2TARV_VERSION
#error "XM2TARV_VERSION names the packages' version: the build defines it"
#endif

command_syntax preview_syntax() {
    command_syntax syntax;
    syntax.program = "xm2tarv-preview";
    syntax.summary = "Renders the module as a ZX Spectrum plays it to a WAV (- for standard output) and reports "
                     "what the engine will not play.";
    syntax.options = {{"--machine", "NAME", "the machine, 48k unless given: " + machine_list(any_machine)},
                      {"--speaker", "NAME", "what the machine is heard through, line unless given: " + speaker_list()},
                      {"--solo", "VOICE", "voice 0 or 1 alone, the other held silent at the same timing (the hit is "
                                          "voice 0's)"},
                      {"--joystick", "", "as xm2tarv-tap --joystick plays it: each row starts a little later, the "
                                         "player also reading the Kempston joystick"}};
    syntax.names = "filename.xm [out.wav|-]";
    syntax.version = XM2TARV_VERSION;
    return syntax;
}

// What the options chose: the machine, the speaker, the voices and the player's call.
struct preview_choices {
    const machine_spec* machine = &default_machine();
    const speaker_spec* speaker = &default_speaker();
    voice_solo solo = voice_solo::both;
    player_call call = player_call::play;
};

// Plans the preview and writes its WAV in two walks of the song, the first
// for the length the header needs: for an output that cannot go back.
bool stream_preview(const converted_song& song, const preview_choices& chosen, preview_plan& plan,
                    const byte_piece_sink& put) {
    plan = plan_preview(song, longest_preview_samples, *chosen.machine, *chosen.speaker, chosen.call);
    plan.solo = chosen.solo;
    return put_preview_wav(plan, put);
}

// The voice --solo names: 0 or 1.
voice_solo solo_option(const std::string& value, std::optional<run_error>& error) {
    if (value == "0") return voice_solo::voice0;
    if (value == "1") return voice_solo::voice1;
    error = run_error{format_line("Error: Unknown voice %s: --solo takes 0 or 1\n", value.c_str())};
    return voice_solo::both;
}

// Writes the preview's WAV to `output`. A file is replaced through a temporary
// file like the source, in one walk of the song, writing the header again at
// the end; standard output, a pipe or a device cannot go back to the header
// and takes two.
bool write_preview(const converted_song& song, const preview_choices& chosen, const std::string& output,
                   const program_console& console, preview_plan& plan) {
    if (output == standard_output_name) {
        set_binary_standard_output();
        return stream_preview(song, chosen, plan, console.output_bytes);
    }
    const output_kind kind = kind_of_output(output);
    return write_output(output, kind, file_mode::binary, [&](std::FILE* file) {
        streamed_file streamed = stream_into(file);
        const auto put = [&streamed](const std::uint8_t* bytes, std::size_t size) {
            return write_streamed(streamed, bytes, size);
        };
        if (kind == output_kind::stream) {
            return stream_preview(song, chosen, plan, put) && finish_streamed(streamed);
        }
        const auto rewrite = [file, &streamed](const std::array<std::uint8_t, wav_header_size>& header) {
            return finish_streamed(streamed) && std::fseek(file, 0, SEEK_SET) == 0 &&
                   std::fwrite(header.data(), 1, header.size(), file) == header.size();
        };
        // What is still held goes out before the file is closed.
        return put_preview_wav_once(song, longest_preview_samples, *chosen.machine, plan, put, rewrite, *chosen.speaker,
                                    chosen.solo, chosen.call) &&
               finish_streamed(streamed);
    });
}

}  // namespace

int run_preview_command_line(const std::vector<std::string>& arguments, const program_console& console) {
    const command_syntax syntax = preview_syntax();
    if (arguments.empty()) {
        emit(console.out, "%s", command_banner(syntax).c_str());
        emit(console.out, "%s", command_usage(syntax).c_str());
        return exit_success;
    }
    const command_options options = read_command_options(arguments, syntax);
    if (options.action != command_action::run) {
        emit(console.out, "%s",
             (options.action == command_action::help ? command_help(syntax) : command_version(syntax)).c_str());
        return exit_success;
    }
    // Once the WAV is to go to standard output, every line goes to standard error, an option's error too.
    const bool to_standard_output = options.files.size() > 1 && options.files[1] == standard_output_name;
    const message_sink& sink = to_standard_output ? console.err : console.out;
    std::optional<run_error> option_error = options.error;
    preview_choices chosen;
    for (const auto& option : options.given) {
        if (option_error) break;
        if (option.first == "--speaker") {
            chosen.speaker = speaker_option(option.second, option_error);
        } else if (option.first == "--solo") {
            chosen.solo = solo_option(option.second, option_error);
        } else if (option.first == "--joystick") {
            chosen.call = player_call::joystick;
        } else {
            chosen.machine = machine_option(option.second, any_machine, option_error);
        }
    }
    if (option_error) return report_error(sink, *option_error);
    if (options.files.empty()) {
        emit(console.out, "%s", command_usage(syntax).c_str());
        return exit_failure;
    }
    const std::string& input_path = options.files[0];
    const std::string output = options.files.size() > 1 ? options.files[1] : output_name_with(input_path, "wav");
    // Lines go to standard error when the WAV goes where standard output does.
    const message_sink& lines = to_standard_output || same_as_standard_output(output) ? console.err : console.out;
    std::optional<run_error> error = module_as_output_error(input_path, output, to_standard_output);
    if (error) return report_error(lines, *error);
    const loaded_conversion converted = load_and_convert(input_path, lines);
    error = converted.error;
    if (!error) error = check_playable(converted.song);
    preview_plan plan;
    if (!error) {
        if (!write_preview(converted.song, chosen, output, console, plan)) {
            error = write_error(output);
        }
    }
    if (error) return report_error(lines, *error);
    for (const std::string& line : preview_report(converted.image, plan)) {
        if (lines.print) lines.print(line);
    }
    if (output == standard_output_name) {
        emit(lines, "Preview written to standard output\n");
    } else {
        emit(lines, "Preview written to %s\n", output.c_str());
    }
    return exit_success;
}
