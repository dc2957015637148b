// The conversion run: the order of the stages, every error and the exit status.
#pragma once

#include "convert/block_packer.h"
#include "convert/messages.h"
#include "xm/module_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An error that ends the run: one complete "Error: ...\n" line.
struct run_error {
    std::string message;
};

// The song as the writer takes it.
struct converted_song {
    std::int32_t tempo_word = 0;
    packed_song packed;
};

struct conversion {
    std::optional<run_error> error;  // set when the module was rejected; nothing was converted then
    converted_song song;
};

constexpr int exit_success = 0;
constexpr int exit_failure = -1;  // a POSIX shell sees 255

// Checks the loaded module and converts it in memory. Every rejection happens
// before the first conversion stage, so an error never follows a warning.
conversion convert_module(const module_image& image, const message_sink& sink);

// A module loaded from a file and converted in memory.
struct loaded_conversion {
    std::optional<run_error> error;  // the file could not be read, or the module was rejected
    module_image image;
    converted_song song;
};

// Loads the module at `input_path`, checks it and converts it in memory.
loaded_conversion load_and_convert(const std::string& input_path, const message_sink& sink);

// Formats the line for an output that could not be written.
run_error write_error(const std::string& output_path);

// Loads, checks and converts the module at `input_path`, then writes the source beside it.
std::optional<run_error> run_conversion(const std::string& input_path, const message_sink& sink);

// The whole command line, `arguments` without the program name: the usage when
// there is none, else the conversion of the first. Returns the exit status.
int run_command_line(const std::vector<std::string>& arguments, const message_sink& sink);
