// xm2tarv: converts an XM module into assembler source for the two-channel engine.
#include "app/run.h"
#include "platform/platform_files.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every message is a whole line on standard output.
void print_to_console(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    prepare_console();
    const int status = run_command_line(arguments, message_sink{print_to_console});
    std::fflush(stdout);
    return status;
}
