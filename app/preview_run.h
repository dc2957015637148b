// The preview run: converts the module as xm2tarv does, writes the song as
// the engine plays it to a WAV file, and reports what the engine will not play.
#pragma once

#include "convert/messages.h"
#include "preview/wav_writer.h"

#include <string>
#include <vector>

// Where the preview's lines and bytes go.
struct preview_console {
    message_sink out;              // standard output
    message_sink err;              // standard error: every line, once the WAV goes to standard output
    byte_piece_sink output_bytes;  // standard output as bytes, for the WAV named "-"
};

// The output named "-": the WAV goes to standard output.
constexpr const char standard_output_name[] = "-";

// The whole command line, `arguments` without the program name: the usage when
// there is none, else the preview of the first into the second (or beside the
// module). Returns the exit status.
int run_preview_command_line(const std::vector<std::string>& arguments, const preview_console& console);
