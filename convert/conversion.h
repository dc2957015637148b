// The conversion's front door: a module checked, then converted in memory into
// the song the writers, the preview and the tape take. Every program, the
// page, the fuzz target and the benchmarks come in here.
#pragma once

#include "convert/block_packer.h"
#include "convert/messages.h"
#include "xm/module_reader.h"

#include <cstdint>
#include <optional>
#include <string>

// An error that ends the run: one complete "Error: ...\n" line.
struct run_error {
    std::string message;
};

// The converted song: the tempo word and the packed order list and blocks.
struct converted_song {
    std::int32_t tempo_word = 0;
    packed_song packed;
};

struct conversion {
    std::optional<run_error> error;  // set when the module was rejected; nothing was converted then
    converted_song song;
};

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

// The error for a song the engine cannot play (a tempo word below 1: rows of
// no length), or nothing. The preview and the tape ask it; the source is
// written all the same.
std::optional<run_error> check_playable(const converted_song& song);

// The line for an output that could not be written.
run_error write_error(const std::string& output_path);
