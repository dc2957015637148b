// The row stream builder: walks the order list and turns every pattern row
// into one pair of codes for the engine's two channels.
#pragma once

#include "convert/engine_units.h"
#include "convert/messages.h"
#include "xm/module_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The codes of one row: channel 0, then channel 1.
using row_codes = std::array<std::uint8_t, 2>;

// The song's rows in playing order, at most 65536 of them, kept as one run of
// codes per channel: row r plays codes[0][r] and codes[1][r]. A block is then
// eight adjacent bytes of one run.
struct row_stream {
    std::array<byte_buffer, 2> codes;
};

inline std::size_t row_count(const row_stream& stream) {
    return stream.codes[0].size();
}

inline row_codes row_at(const row_stream& stream, std::size_t row) {
    return row_codes{stream.codes[0][row], stream.codes[1][row]};
}

inline void append_row(row_stream& stream, const row_codes& codes) {
    stream.codes[0].push_back(codes[0]);
    stream.codes[1].push_back(codes[1]);
}

// Builds the whole song row by row; prints the pattern-length and note warnings in song order.
row_stream build_row_stream(const module_image& image, const song_header& header,
                            const note_code_table& note_codes, const message_sink& sink);
