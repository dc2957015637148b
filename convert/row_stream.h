// The row stream builder: walks the order list and turns every pattern row
// into one pair of codes for the engine's two channels.
#pragma once

#include "convert/engine_units.h"
#include "convert/messages.h"
#include "xm/module_reader.h"

#include <array>
#include <cstdint>
#include <vector>

// The codes of one row: channel 0, then channel 1.
using row_codes = std::array<std::uint8_t, 2>;

// The song's rows in playing order, at most 65536 of them.
struct row_stream {
    std::vector<row_codes> rows;
};

// Builds the whole song row by row; prints the pattern-length and note warnings in song order.
row_stream build_row_stream(const module_image& image, const song_header& header,
                            const note_code_table& note_codes, const message_sink& sink);
