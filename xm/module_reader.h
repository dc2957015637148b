// The XM module reader: reads the few things the converter needs from a
// module's bytes, loaded whole (signature, header values, patterns, cells).
#pragma once

#include "xm/byte_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Allocates like std::allocator but leaves new bytes uninitialised: the image
// is read straight into its buffer, and the row stream's codes are written
// once each, so zeroing them first would cost as much as a typical song's
// conversion.
template <class T>
struct uninitialised_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uninitialised_allocator<U>;
    };
    uninitialised_allocator() = default;
    template <class U>
    uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
    template <class U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

using byte_buffer = std::vector<std::uint8_t, uninitialised_allocator<std::uint8_t>>;

// Every byte of the input file, loaded once (platform/) and never changed.
struct module_image {
    byte_buffer bytes;
};

// An image holding a copy of `size` bytes at `data`, for modules made in memory.
module_image make_module_image(const std::uint8_t* data, std::size_t size);

// The header values the converter uses.
struct song_header {
    std::uint16_t song_length = 0;    // number of order positions
    std::uint16_t channel_count = 0;  // cells in every pattern row
    std::uint16_t pattern_count = 0;  // patterns stored in the file
    std::uint16_t tempo = 0;          // default tempo, XM ticks per row
    std::uint16_t bpm = 0;            // default BPM
    std::array<std::uint8_t, 256> order_table{};  // pattern number of each order position
};

// One decoded cell; a field the cell does not carry is 0.
struct pattern_cell {
    std::uint8_t note = 0;  // 1-96 C-0 to B-7, 97 key-off
    std::uint8_t instrument = 0;
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
    std::uint8_t volume = 0;  // the volume column; the conversion never reads it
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

// Packed-cell flag bits: a cell whose first byte has bit 7 set holds only the
// fields whose bits are set, in this order; any other cell is five full bytes.
constexpr unsigned packed_flag = 0x80;
constexpr unsigned has_note = 0x01;
constexpr unsigned has_instrument = 0x02;
constexpr unsigned has_volume = 0x04;
constexpr unsigned has_effect = 0x08;
constexpr unsigned has_param = 0x10;
// The longest cell: a flag byte and all five fields.
constexpr std::size_t longest_cell = 6;

// Offset of the first pattern header: 60 plus the usual header size of 276.
// The header-size field itself is not consulted.
constexpr std::size_t first_pattern_offset = 336;
// Rows of a pattern the order list names but the file does not store.
constexpr std::uint32_t unstored_pattern_rows = 64;
// The most rows a song may have: 256 positions of 256 rows.
constexpr std::size_t max_song_rows = 65536;

// The image as a byte view.
byte_view image_view(const module_image& image);

// True when the image starts with "Extended Module: ".
bool is_xm_module(const module_image& image);

// The song's name from the header, without the padding after it; empty
// when the image is too short to hold one.
std::string module_song_name(const module_image& image);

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

// Where the patterns of the song lie, found in one walk over the pattern
// headers: for every number n the order list plays, entry n is what
// `locate_played_pattern` gives for n. Entries of numbers it does not play are
// empty; there are entries up to the highest number it plays.
struct song_patterns {
    std::vector<pattern_location> by_number;
};

// Locates the patterns the order list plays, walking the headers once.
song_patterns locate_song_patterns(const module_image& image, const song_header& header);

// The pattern's packed data; cells are read only through this view.
byte_view pattern_cells(const module_image& image, const pattern_location& location);

// Decodes the cell whose first byte is `bytes[0]`, found at `offset`; at
// least `longest_cell` bytes must be readable there.
inline decoded_cell decode_cell_bytes(const std::uint8_t* bytes, std::size_t offset) {
    decoded_cell result;
    pattern_cell& cell = result.cell;
    const unsigned first = bytes[0];
    std::size_t at = 1;
    if ((first & packed_flag) != 0) {
        // Packed: only the fields whose bits are set follow; bits 5 and 6 mean nothing.
        if ((first & has_note) != 0) cell.note = bytes[at++];
        if ((first & has_instrument) != 0) cell.instrument = bytes[at++];
        if ((first & has_volume) != 0) cell.volume = bytes[at++];
        if ((first & has_effect) != 0) cell.effect = bytes[at++];
        if ((first & has_param) != 0) cell.param = bytes[at++];
    } else {
        // Full: the first byte is the note, then instrument, volume, effect, param.
        cell.note = static_cast<std::uint8_t>(first);
        cell.instrument = bytes[1];
        cell.volume = bytes[2];
        cell.effect = bytes[3];
        cell.param = bytes[4];
        at = 5;
    }
    result.next_offset = offset + at;
    return result;
}

// Decodes the cell at `offset` of `cells`; bytes past the view's end read as 0.
inline decoded_cell decode_cell(byte_view cells, std::size_t offset) {
    if (view_holds(cells, offset, longest_cell)) return decode_cell_bytes(cells.data + offset, offset);
    // Near the end: the cell is decoded from a zero-padded copy of what is left.
    std::uint8_t padded[longest_cell] = {};
    const byte_view rest = sub_view(cells, offset, longest_cell);
    for (std::size_t i = 0; i < rest.size; ++i) padded[i] = rest.data[i];
    return decode_cell_bytes(padded, offset);
}

// Checks, in song order, that every played pattern lies inside the file and
// that the song has at most 65536 rows; the first fault found is returned.
song_check check_song_patterns(const module_image& image, const song_header& header);
