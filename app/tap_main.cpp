// xm2tarv-tap: an XM module as a ZX Spectrum tape or snapshot that plays it.
#include "app/run.h"
#include "app/tap_run.h"
#include "platform/platform_files.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void print_to_console(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    prepare_console();
    const int status = run_tap_command_line(arguments, message_sink{print_to_console});
    const bool flushed = std::fflush(stdout) == 0;
    return flushed ? status : exit_failure;
}
