// xm2tarv: converts an XM module into assembler source for the two-channel engine.
#include "app/run.h"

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
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const int status = run_command_line(arguments, message_sink{print_to_console});
    std::fflush(stdout);
    return status;
}
