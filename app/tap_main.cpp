// xm2tarv-tap: an XM module as a ZX Spectrum tape or snapshot that plays it.
#include "app/console.h"
#include "app/tap_run.h"

int main(int argc, char** argv) {
    return run_program(argc, argv, [](const std::vector<std::string>& arguments, const program_console& console) {
        return run_tap_command_line(arguments, console.out);
    }, closed_pipe::fails_the_write);
}
