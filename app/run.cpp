/*
 * Converts one module and writes its source, with each failure passed up as a run_error that
 * run_command_line prints and turns into the exit status.
 */
#include "app/run.h"

#include "output/song_writer.h"

namespace {

constexpr const char banner_line[] = "xm2tarv converter by the xm2tarv developers (xm2tarv@example.org) 12'26\n";
constexpr const char usage_line[] = "Usage: xm2tarv filename.xm\n";

}  // namespace

std::optional<run_error> run_conversion(const std::string& input_path, const message_sink& sink) {
    const loaded_conversion converted = load_and_convert(input_path, sink);
    if (converted.error) return converted.error;
    // The writer reports only success or failure, so the output's name for the error line is
    // worked out again from the input path.
    if (!write_song_source(input_path, converted.song)) return write_error(output_name_for(input_path));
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
    return report_error(sink, *error);
}
