#include "app/tap_run.h"

#include "engine/engine.h"
#include "output/file_replace.h"
#include "output/song_writer.h"

#include <cstdio>

namespace {

constexpr const char banner_line[] = "xm2tarv-tap by the xm2tarv developers (xm2tarv@example.org) 12'26\n";
constexpr const char usage_line[] = "Usage: xm2tarv-tap filename.xm [out.tap|out.sna]\n";

// The name on the tape: the module's file name without its folder and extension.
std::string tape_name_for(const std::string& input_path) {
    const std::size_t slash = input_path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? input_path : input_path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

bool write_machine_file(const std::string& output, const std::vector<std::uint8_t>& bytes) {
    return replace_file(output, file_mode::binary, [&bytes](std::FILE* file) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
}

}  // namespace

int run_tap_command_line(const std::vector<std::string>& arguments, const message_sink& sink) {
    if (arguments.empty()) {
        emit(sink, "%s", banner_line);
        emit(sink, "%s", usage_line);
        return exit_success;
    }
    const std::string& input_path = arguments[0];
    const std::string output = arguments.size() > 1 ? arguments[1] : output_name_with(input_path, "tap");
    const std::optional<machine_file_kind> kind = machine_file_kind_for(output);
    if (!kind) {
        emit(sink, "Error: The output %s must end in .tap or .sna\n", output.c_str());
        return exit_failure;
    }
    const loaded_conversion converted = load_and_convert(input_path, sink);
    std::optional<run_error> error = converted.error;
    if (!error) error = check_playable(converted.song);
    if (!error) {
        const std::optional<machine_program> program = build_machine_program(assemble_song_data(converted.song));
        if (!program) {
            error = run_error{"Error: The song is too long for the Spectrum's memory\n"};
        } else {
            const std::vector<std::uint8_t> bytes = *kind == machine_file_kind::tape
                                                        ? tape_file(*program, tape_name_for(input_path))
                                                        : snapshot_file(*program);
            if (!write_machine_file(output, bytes)) error = write_error(output);
        }
    }
    if (error) return report_error(sink, *error);
    emit(sink, "%s written to %s\n", *kind == machine_file_kind::tape ? "Tape" : "Snapshot", output.c_str());
    return exit_success;
}
