/*
 * Turns arguments into options and names, builds the usage, help, version and banner from one
 * command_syntax, and runs a command with its lines and bytes wired to the process's streams.
 * Reading prints nothing: read_command_options keeps the first error in its result and goes on,
 * and the caller decides whether to report it. run_program is the frame around a command: it
 * readies the console, hands over the sinks, and lets the last flush of standard output turn a
 * success into a failure.
 */
#include "app/console.h"

#include "platform/platform_files.h"

#include <algorithm>
#include <cstdio>

namespace {

// Every message is a whole line.
void print_to(std::FILE* stream, const std::string& line) {
    // Written by length and not as a format, so a % in a file name comes out as it is.
    std::fwrite(line.data(), 1, line.size(), stream);
}

}  // namespace

// The command lines of the preview and the tape.
namespace {

constexpr const char banner_credit[] = "by the xm2tarv developers (xm2tarv@example.org) 12'26";

// The options every program takes besides its own.
// Made when first asked for, so that xm2tarv, which takes no options, pays
// nothing for them at its start.
const option_spec& help_option() {
    // One object for the whole run: read_command_options recognises --help by this address, so a
    // copy would not match.
    static const option_spec help{"--help", "", "print this help and exit"};
    return help;
}

const option_spec& version_option() {
    static const option_spec version{"--version", "", "print the version and exit"};
    return version;
}

// The two shared options are tried first, so an entry of the same name in the syntax is not
// reached. The pointer may lead into syntax.options and holds only while that vector is unchanged.
const option_spec* option_named(const command_syntax& syntax, const std::string& name) {
    if (name == help_option().name) return &help_option();
    if (name == version_option().name) return &version_option();
    for (const option_spec& option : syntax.options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// The length test leaves "-" and an empty argument as names; "--" passes here and is told apart by
// the caller.
bool is_option_word(const std::string& argument) {
    return argument.size() > 1 && argument[0] == '-';
}

// Reading goes on after an error, so a --help further along still sets the action.
void keep_first(std::optional<run_error>& error, const std::string& line) {
    if (!error) error = run_error{line};
}

}  // namespace

command_options read_command_options(const std::vector<std::string>& arguments, const command_syntax& syntax) {
    command_options read;
    bool names_only = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (names_only || !is_option_word(argument)) {
            // The name is stored even when it is one too many: with most_names 2 a third name sets
            // the error and files then holds three. Callers must look at error before they count
            // files.
            if (read.files.size() == syntax.most_names) {
                keep_first(read.error, format_line("Error: Too many names (%s): give the module and at most one output\n",
                                                   argument.c_str()));
            }
            read.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            names_only = true;
            continue;
        }
        // Only a word with two dashes is split, at its first "=": "--title=a=b" gives "--title"
        // and "a=b". Otherwise equals is npos and substr takes the whole word, so "-x=1" is looked
        // up as it stands.
        const std::size_t equals = argument.compare(0, 2, "--") == 0 ? argument.find('=') : std::string::npos;
        const std::string name = argument.substr(0, equals);
        const option_spec* option = option_named(syntax, name);
        if (option == nullptr) {
            keep_first(read.error, format_line("Error: Unknown option %s\n", name.c_str()));
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            // "--loop=" is refused too, as the "=" counts even with nothing after it.
            if (option->value_name.empty()) {
                keep_first(read.error, format_line("Error: %s takes no value\n", name.c_str()));
                continue;
            }
            value = argument.substr(equals + 1);
        } else if (!option->value_name.empty()) {
            if (at + 1 == arguments.size()) {
                keep_first(read.error, format_line("Error: %s needs a value\n", name.c_str()));
                continue;
            }
            // Stepping at past the value keeps the loop from reading it again: in "--title --
            // a.xm" the "--" is the title and does not end the options.
            value = arguments[++at];
        }
        // These two set the action and stay out of given, so a caller's loop over given meets only
        // the options of its own syntax.
        if (option == &help_option() || option == &version_option()) {
            if (read.action == command_action::run) {
                read.action = option == &help_option() ? command_action::help : command_action::version;
            }
            continue;
        }
        read.given.emplace_back(name, value);
    }
    return read;
}

std::string command_usage(const command_syntax& syntax) {
    std::string line = "Usage: " + syntax.program;
    for (const option_spec& option : syntax.options) {
        line += " [" + option.name + (option.value_name.empty() ? "" : " " + option.value_name) + "]";
    }
    return line + " " + syntax.names + "\n";
}

std::string command_help(const command_syntax& syntax) {
    std::vector<option_spec> options = syntax.options;
    options.push_back(help_option());
    options.push_back(version_option());
    options.push_back({"--", "", "end the options: every argument after it is a name, even one that starts with -"});
    std::size_t width = 0;
    for (const option_spec& option : options) {
        // The widest left column, counting the space before a value's name: "--org ADDRESS" is 5 +
        // 1 + 7 = 13. As this is the maximum, the resize below pads and does not cut.
        width = std::max(width, option.name.size() + (option.value_name.empty() ? 0 : 1 + option.value_name.size()));
    }
    std::string text = command_usage(syntax) + syntax.summary + "\n";
    for (const option_spec& option : options) {
        std::string shown = option.name + (option.value_name.empty() ? "" : " " + option.value_name);
        shown.resize(width, ' ');
        text += "  " + shown + "  " + option.help + "\n";
    }
    return text + "Options may come before, between or after the names.\n";
}

std::string command_version(const command_syntax& syntax) {
    return syntax.program + " " + syntax.version + " " + banner_credit + "\n";
}

std::string command_banner(const command_syntax& syntax) {
    return syntax.program + " " + banner_credit + "\n";
}

bool any_machine(const machine_spec&) {
    return true;
}

std::string machine_list(machine_filter accepts, const machine_table& table) {
    std::vector<std::string> names;
    for (const machine_spec& machine : table) {
        if (accepts(machine)) names.emplace_back(machine.name);
    }
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The first name is tested before the last, so a single name gets no " or "; two give "a
        // or b", three "a, b or c", and none an empty string.
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return list;
}

const machine_spec* machine_option(const std::string& value, machine_filter accepts, std::optional<run_error>& error,
                                   const machine_table& table) {
    const machine_spec* machine = machine_named(value, table);
    // A machine that exists but is filtered out gets the same error as an unknown one. error is
    // written only on failure, and the result is then null, so callers must test error before they
    // use it.
    if (machine != nullptr && accepts(*machine)) return machine;
    error = run_error{format_line("Error: Unknown machine %s: --machine takes %s\n", value.c_str(),
                                  machine_list(accepts, table).c_str())};
    return nullptr;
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
    // Must be in force before the command's first write.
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
    // Short output can wait in the stream's buffer until here, so a full disk may show only now,
    // after the command has returned exit_success.
    const bool flushed = std::fflush(stdout) == 0;
    return flushed ? status : exit_failure;
}
