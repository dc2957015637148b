// The tape run: converts the module as xm2tarv does, then writes the player
// and the song as a Spectrum tape (.tap) or snapshot (.sna).
#pragma once

#include "app/console.h"

#include <string>
#include <vector>

// The whole command line, `arguments` without the program name: the usage when
// there is none, else the tape of the first into the second (or beside the
// module). Returns the exit status.
int run_tap_command_line(const std::vector<std::string>& arguments, const message_sink& sink);
