// The xm2tarv command line: the banner and usage, or the conversion of one
// module into the assembler source beside it.
#pragma once

#include "app/console.h"
#include "convert/conversion.h"

#include <optional>
#include <string>
#include <vector>

// Loads, checks and converts the module at `input_path`, then writes the source beside it.
std::optional<run_error> run_conversion(const std::string& input_path, const message_sink& sink);

// The whole command line, `arguments` without the program name: the usage when
// there is none, else the conversion of the first. Returns the exit status.
int run_command_line(const std::vector<std::string>& arguments, const message_sink& sink);
