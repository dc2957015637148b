// What the three programs share around their command lines: where lines and
// bytes go, the exit status, and the flush of standard output that decides it.
#pragma once

#include "convert/conversion.h"
#include "convert/messages.h"
#include "preview/machine_model.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

constexpr int exit_success = 0;
constexpr int exit_failure = -1;  // a POSIX shell sees 255

// Where a program's lines and bytes go.
struct program_console {
    message_sink out;  // standard output
    message_sink err;  // standard error, for a program whose output is standard output
    std::function<bool(const std::uint8_t* bytes, std::size_t size)> output_bytes;  // standard output as bytes
};

// An option a command line takes before its files.
struct option_spec {
    const char* name;   // "--machine"
    bool takes_value;   // the next argument is its value
};

// The options given, in order, and the files after them.
struct command_options {
    std::vector<std::pair<std::string, std::string>> given;  // name and value ("" for a switch)
    std::vector<std::string> files;
    std::optional<run_error> error;  // an unknown option, or one whose value is missing
};

// Reads the options of `known` up to the first argument that is not one (or
// up to "--"); the rest are files.
command_options read_command_options(const std::vector<std::string>& arguments, const std::vector<option_spec>& known);

// The machine an option's value names, or the error line that lists them.
const machine_spec* machine_option(const std::string& value, std::optional<run_error>& error);

// Prints the error's line to `sink` and gives the failure status.
int report_error(const message_sink& sink, const run_error& error);

// The error when the output `output` is the module at `input_path` itself
// (the same file under another name, through a link or in another case), or,
// for an output to standard output, when that is the module: nothing may be
// written then. Checked before the module is read.
std::optional<run_error> module_as_output_error(const std::string& input_path, const std::string& output,
                                                bool to_standard_output);

// A program's command line, `arguments` without the program name; returns the exit status.
using command_line = int (*)(const std::vector<std::string>& arguments, const program_console& console);

// What a write to a closed pipe (a reader that went away) does.
enum class closed_pipe {
    ends_the_process,  // the system's way, as xm2tarv has always had it: SIGPIPE on POSIX
    fails_the_write,   // the write fails as any other, and the program says so and exits with exit_failure
};

// Runs `command` on the process's arguments and console. Standard output is
// flushed at the end; when that fails (a full disk, a closed pipe) the status
// is exit_failure whatever the command returned.
int run_program(int argc, char** argv, command_line command, closed_pipe on_closed_pipe);
