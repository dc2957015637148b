#include "app/console.h"

#include "platform/platform_files.h"

#include <cstdio>

namespace {

// Every message is a whole line.
void print_to(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
}

}  // namespace

int report_error(const message_sink& sink, const run_error& error) {
    if (sink.print) sink.print(error.message);
    return exit_failure;
}

int run_program(int argc, char** argv, command_line command) {
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    prepare_console();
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
