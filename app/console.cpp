#include "app/console.h"

#include "platform/platform_files.h"

#include <cstdio>

namespace {

// Every message is a whole line.
void print_to(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
}

}  // namespace

command_options read_command_options(const std::vector<std::string>& arguments, const std::vector<option_spec>& known) {
    command_options read;
    std::size_t at = 0;
    for (; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (argument == "--") {
            ++at;
            break;
        }
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) break;
        const option_spec* matched = nullptr;
        for (const option_spec& option : known) {
            if (argument == option.name) matched = &option;
        }
        if (matched == nullptr) {
            read.error = run_error{format_line("Error: Unknown option %s\n", argument.c_str())};
            return read;
        }
        std::string value;
        if (matched->takes_value) {
            if (at + 1 == arguments.size()) {
                read.error = run_error{format_line("Error: %s needs a value\n", argument.c_str())};
                return read;
            }
            value = arguments[++at];
        }
        read.given.emplace_back(argument, value);
    }
    read.files.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at), arguments.end());
    return read;
}

const machine_spec* machine_option(const std::string& value, std::optional<run_error>& error) {
    const machine_spec* machine = machine_named(value);
    if (machine == nullptr) {
        std::string names;
        const std::vector<std::string> known = machine_names();
        for (std::size_t i = 0; i < known.size(); ++i) {
            names += (i == 0 ? "" : i + 1 == known.size() ? " or " : ", ") + known[i];
        }
        error = run_error{format_line("Error: Unknown machine %s: --machine takes %s\n", value.c_str(), names.c_str())};
    }
    return machine;
}

int report_error(const message_sink& sink, const run_error& error) {
    if (sink.print) sink.print(error.message);
    return exit_failure;
}

std::optional<run_error> module_as_output_error(const std::string& input_path, const std::string& output,
                                                bool to_standard_output) {
    const bool module = to_standard_output ? same_as_standard_output(input_path) : same_file(input_path, output);
    if (!module) return std::nullopt;
    return run_error{format_line("Error: The output %s is the module itself\n", output.c_str())};
}

int run_program(int argc, char** argv, command_line command, closed_pipe on_closed_pipe) {
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    prepare_console();
    if (on_closed_pipe == closed_pipe::fails_the_write) let_closed_pipes_fail_writes();
    program_console console;
    console.out.print = [](const std::string& line) { print_to(stdout, line); };
    console.err.print = [](const std::string& line) {
        print_to(stderr, line);
        std::fflush(stderr);
    };
    console.output_bytes = [](const std::uint8_t* bytes, std::size_t size) {
        return std::fwrite(bytes, 1, size, stdout) == size;
    };
    const int status = command(arguments, console);
    const bool flushed = std::fflush(stdout) == 0;
    return flushed ? status : exit_failure;
}
