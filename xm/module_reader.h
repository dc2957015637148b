// The XM module reader: loads the file whole and reads the few things the
// converter needs from it (signature, header values, patterns, cells).
#pragma once

#include "xm/byte_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Every byte of the input file, loaded once and never changed.
struct module_image {
    std::vector<std::uint8_t> bytes;
};

enum class load_fault {
    none,
    cant_open,  // the file could not be opened
    cant_read,  // it opened, but reading it to its end failed (a folder, an I/O error)
};

struct load_result {
    load_fault fault = load_fault::none;
    module_image image;
};

// The header values the converter uses.
struct song_header {
    std::uint16_t song_length = 0;    // number of order positions
    std::uint16_t channel_count = 0;  // cells in every pattern row
    std::uint16_t pattern_count = 0;  // patterns stored in the file
    std::uint16_t tempo = 0;          // default tempo, XM ticks per row
    std::uint16_t bpm = 0;            // default BPM
    std::array<std::uint8_t, 256> order_table{};  // pattern number of each order position
};

// One decoded cell; a field the cell does not carry is 0. The volume is not kept.
struct pattern_cell {
    std::uint8_t note = 0;  // 1-96 C-0 to B-7, 97 key-off
    std::uint8_t instrument = 0;
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
};

struct decoded_cell {
    pattern_cell cell;
    std::size_t next_offset = 0;  // where the next cell begins
};

// Where a pattern's cells lie in the image.
struct pattern_location {
    std::uint32_t row_count = 0;
    std::size_t data_offset = 0;  // first cell
    std::size_t data_size = 0;    // bytes of packed data
    // Set when this pattern, or one walked over to reach it, has its header or
    // packed data outside the image: the number of that pattern. The location
    // is then empty (no rows).
    std::optional<unsigned> damaged_pattern;
};

enum class pattern_fault {
    none,
    damaged,        // a played pattern's header or data lies outside the file
    too_many_rows,  // the positions so far add up to more than 65536 rows
};

struct song_check {
    pattern_fault fault = pattern_fault::none;
    unsigned pattern_number = 0;  // the damaged pattern, for pattern_fault::damaged
};

// Offset of the first pattern header: 60 plus the usual header size of 276.
// The header-size field itself is not consulted.
constexpr std::size_t first_pattern_offset = 336;
// Rows of a pattern the order list names but the file does not store.
constexpr std::uint32_t unstored_pattern_rows = 64;
// The most rows a song may have: 256 positions of 256 rows.
constexpr std::size_t max_song_rows = 65536;

// Reads the file at `path` to its end.
load_result load_module(const std::string& path);

// The image as a byte view.
byte_view image_view(const module_image& image);

// True when the image starts with "Extended Module: ".
bool is_xm_module(const module_image& image);

// The header values, or nothing when the image ends before the order table does.
std::optional<song_header> read_song_header(const module_image& image);

// The order positions the song plays: `song_length`, within the table's 256.
std::size_t played_positions(const song_header& header);

// Walks the pattern headers from offset 336 to pattern `pattern_number`.
pattern_location locate_pattern(const module_image& image, unsigned pattern_number);

// The pattern an order position plays: a stored one is located; a number at or
// above the pattern count is an empty pattern of 64 rows, as trackers play it.
pattern_location locate_played_pattern(const module_image& image, const song_header& header,
                                        unsigned pattern_number);

// The pattern's packed data; cells are read only through this view.
byte_view pattern_cells(const module_image& image, const pattern_location& location);

// Decodes the cell at `offset` of `cells`; bytes past the view's end read as 0.
decoded_cell decode_cell(byte_view cells, std::size_t offset);

// Checks, in song order, that every played pattern lies inside the file and
// that the song has at most 65536 rows; the first fault found is returned.
song_check check_song_patterns(const module_image& image, const song_header& header);
