// xm2tarv: converts an XM module into assembler source for the two-channel engine.
#include "app/console.h"
#include "app/run.h"

int main(int argc, char** argv) {
    return run_program(argc, argv, [](const std::vector<std::string>& arguments, const program_console& console) {
        return run_command_line(arguments, console.out);
    }, closed_pipe::ends_the_process);
}
