// xm2tarv-preview: renders an XM module as the two-channel engine plays it.
#include "app/preview_run.h"
#include "app/run.h"
#include "platform/platform_files.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void print_to(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    prepare_console();
    preview_console console;
    console.out.print = [](const std::string& line) { print_to(stdout, line); };
    console.err.print = [](const std::string& line) {
        print_to(stderr, line);
        std::fflush(stderr);
    };
    console.output_bytes = [](const std::uint8_t* bytes, std::size_t size) {
        return std::fwrite(bytes, 1, size, stdout) == size;
    };
    const int status = run_preview_command_line(arguments, console);
    const bool flushed = std::fflush(stdout) == 0;
    return flushed ? status : exit_failure;
}
