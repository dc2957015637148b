// What the three programs share around their command lines: where lines and
// bytes go, the exit status, and the flush of standard output that decides it.
#pragma once

#include "convert/conversion.h"
#include "convert/messages.h"
#include "machines/machines.h"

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

// An option a command line takes, before or after its names.
struct option_spec {
    std::string name;        // "--machine"
    std::string value_name;  // "NAME": it takes a value, as the next argument or after "="; "": a switch
    std::string help;        // its line in --help
};

// What a program's command line is made of, besides --help and --version.
struct command_syntax {
    std::string program;               // "xm2tarv-tap"
    std::string summary;               // one line for --help: what the program does
    std::vector<option_spec> options;  // in the order the usage shows them
    std::string names;                 // the names' part of the usage: "filename.xm [out.wav|-]"
    std::size_t most_names = 2;        // the module and its output
    std::string version;               // the packages' version
};

// What the command line asks for: a run, or only the help or the version.
enum class command_action { run, help, version };

// The options given, in order, and the names.
struct command_options {
    command_action action = command_action::run;             // the first of --help or --version decides
    std::vector<std::pair<std::string, std::string>> given;  // name and value ("" for a switch)
    std::vector<std::string> files;
    std::optional<run_error> error;  // the first unknown option, missing or unwanted value, or name too many
};

// Reads the options of `syntax` wherever they stand among the names. An
// argument from "--" on is an option and "-" alone is a name, as is every
// argument after a "--" of its own; a word from "-" on that is not known is
// an unknown option too (a file of such a name is given after "--" or as
// "./-x"). A value is the next argument, whatever it holds, or follows "=".
command_options read_command_options(const std::vector<std::string>& arguments, const command_syntax& syntax);

// The usage line: "Usage: xm2tarv-tap [--org ADDRESS] [--loop] ... filename.xm [...]\n".
std::string command_usage(const command_syntax& syntax);
// What --help prints: the usage, the summary, a line per option and how options go.
std::string command_help(const command_syntax& syntax);
// What --version prints: the program, its version and the banner's credit.
std::string command_version(const command_syntax& syntax);
// The banner a program prints when it is given no argument.
std::string command_banner(const command_syntax& syntax);

// Which machines a program's --machine takes.
using machine_filter = bool (*)(const machine_spec& machine);
bool any_machine(const machine_spec& machine);

// The names `accepts` lets through, in the machine table's order, as a line
// says them: "48k, 128k, plus3 or pentagon".
std::string machine_list(machine_filter accepts, const machine_table& table = {});

// The machine an option's value names, or nothing and the error line that
// lists the names `accepts` lets through.
const machine_spec* machine_option(const std::string& value, machine_filter accepts, std::optional<run_error>& error,
                                   const machine_table& table = {});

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
