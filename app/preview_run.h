// The preview run: converts the module as xm2tarv does, writes the song as
// the engine plays it to a WAV file, and reports what the engine will not play.
#pragma once

#include "app/console.h"

#include <string>
#include <vector>

// The output named "-": the WAV goes to standard output.
constexpr const char standard_output_name[] = "-";

// The whole command line, `arguments` without the program name: the usage when
// there is none, else the preview of the first into the second (or beside the
// module). Every line goes to standard error once the WAV goes to standard
// output. Returns the exit status.
int run_preview_command_line(const std::vector<std::string>& arguments, const program_console& console);
