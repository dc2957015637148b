// xm2tarv-preview: renders an XM module as the two-channel engine plays it.
#include "app/console.h"
#include "app/preview_run.h"

int main(int argc, char** argv) {
    return run_program(argc, argv, run_preview_command_line, closed_pipe::fails_the_write);
}
