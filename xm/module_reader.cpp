/*
 * Turns the bytes of a loaded XM module into its name, its header values and the places of its
 * patterns, checking bounds before it reads. Patterns have no index: where one begins is known
 * only from the header length and packed size of the one before, so they are found by walking from
 * the first. The song's order list is then laid over the result, which tells whether the song can
 * be played whole. Nothing is kept between calls; failures come back as empty values, damaged
 * pattern numbers or a fault.
 */
#include "xm/module_reader.h"

#include <cstring>

namespace {

constexpr char xm_signature[] = "Extended Module: ";
// The array's size counts its closing zero, which the file does not hold: 18 - 1 = 17.
constexpr std::size_t signature_length = sizeof xm_signature - 1;

// Header field offsets.
constexpr std::size_t song_name_offset = 17;  // 20 characters, padded with spaces or zeros
constexpr std::size_t song_name_length = 20;
constexpr std::size_t song_length_offset = 64;
constexpr std::size_t channel_count_offset = 68;
constexpr std::size_t pattern_count_offset = 70;
constexpr std::size_t tempo_offset = 76;
constexpr std::size_t bpm_offset = 78;
constexpr std::size_t order_table_offset = 80;

// Pattern header field offsets, from the pattern's start.
constexpr std::size_t pattern_header_length_offset = 0;  // u32: cells start this far in
constexpr std::size_t pattern_rows_offset = 5;           // u16: number of rows
constexpr std::size_t pattern_packed_size_offset = 7;    // u16: bytes of packed data
constexpr std::size_t pattern_header_bytes = 9;

// The pattern whose header starts at `start`; a header or data reaching past
// the image's end marks it damaged.
pattern_location pattern_at(byte_view view, std::uint64_t start, unsigned number) {
    pattern_location location;
    // The nine bytes cover the fields read below, the last being the packed size at 7 and 8, so
    // those optionals can be dereferenced.
    if (!view_holds(view, static_cast<std::size_t>(start), pattern_header_bytes)) {
        location.damaged_pattern = number;
        return location;
    }
    const auto at = static_cast<std::size_t>(start);
    const std::uint32_t header_length = *read_u32le(view, at + pattern_header_length_offset);
    const std::uint16_t packed_size = *read_u16le(view, at + pattern_packed_size_offset);
    // 64-bit sums: a header length near 4 GiB must not wrap around.
    const std::uint64_t data_start = start + header_length;
    // Data ending exactly at the image's end is accepted. The rows and offsets are filled in only
    // after this test, so a damaged location keeps zero rows and no data.
    if (data_start + packed_size > view.size) {
        location.damaged_pattern = number;
        return location;
    }
    location.row_count = *read_u16le(view, at + pattern_rows_offset);
    location.data_offset = static_cast<std::size_t>(data_start);
    location.data_size = packed_size;
    return location;
}

// It has rows but no data bytes; decode_cell pads past the end with zeros, so its cells decode as
// empty.
pattern_location unstored_pattern() {
    pattern_location location;
    location.row_count = unstored_pattern_rows;
    return location;
}

}  // namespace

module_image make_module_image(const std::uint8_t* data, std::size_t size) {
    return module_image{byte_buffer(data, data + size)};
}

byte_view image_view(const module_image& image) {
    return byte_view{image.bytes.data(), image.bytes.size()};
}

bool is_xm_module(const module_image& image) {
    const byte_view view = image_view(image);
    return view_holds(view, 0, signature_length) &&
           std::memcmp(view.data, xm_signature, signature_length) == 0;
}

std::string module_song_name(const module_image& image) {
    const byte_view view = image_view(image);
    if (!view_holds(view, song_name_offset, song_name_length)) return "";
    std::string name(reinterpret_cast<const char*>(view.data) + song_name_offset, song_name_length);
    // The cut at the first zero comes before the spaces are stripped, so a name padded with spaces
    // and then zeros loses both.
    const std::size_t end = name.find('\0');
    if (end != std::string::npos) name.erase(end);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

std::optional<song_header> read_song_header(const module_image& image) {
    const byte_view view = image_view(image);
    // The order table ends at 80 + 256 = 336, the first pattern's offset, so this one test covers
    // the reads and the copy below.
    if (!view_holds(view, 0, first_pattern_offset)) return std::nullopt;
    song_header header;
    header.song_length = *read_u16le(view, song_length_offset);
    header.channel_count = *read_u16le(view, channel_count_offset);
    header.pattern_count = *read_u16le(view, pattern_count_offset);
    header.tempo = *read_u16le(view, tempo_offset);
    header.bpm = *read_u16le(view, bpm_offset);
    std::memcpy(header.order_table.data(), view.data + order_table_offset, header.order_table.size());
    return header;
}

std::size_t played_positions(const song_header& header) {
    return header.song_length < header.order_table.size() ? header.song_length : header.order_table.size();
}

// The walk does not look at the header's pattern count. When a pattern on the way is damaged, that
// one's location and number are returned in place of the wanted pattern's.
pattern_location locate_pattern(const module_image& image, unsigned pattern_number) {
    const byte_view view = image_view(image);
    std::uint64_t start = first_pattern_offset;
    for (unsigned number = 0;; ++number) {
        const pattern_location location = pattern_at(view, start, number);
        if (number == pattern_number || location.damaged_pattern) return location;
        // A pattern at 336 with header length 9 and 100 packed bytes has its data at 345 and the
        // next header at 445.
        start = location.data_offset + location.data_size;
    }
}

pattern_location locate_played_pattern(const module_image& image, const song_header& header,
                                        unsigned pattern_number) {
    // Trackers save patterns only up to the last non-empty one, so the last
    // positions of a real song often name a pattern that is not stored.
    if (pattern_number >= header.pattern_count) return unstored_pattern();
    return locate_pattern(image, pattern_number);
}

// With 3 stored patterns and the order 0, 5, 1, walk_to is 2 and highest is 5: entries 0 and 1 are
// located, 2 stays empty, and 3 to 5 get 64 empty rows.
song_patterns locate_song_patterns(const module_image& image, const song_header& header) {
    song_patterns patterns;
    unsigned walk_to = 0;  // one past the highest stored pattern the song plays
    unsigned highest = 0;  // the highest pattern number it plays
    for (std::size_t position = 0; position < played_positions(header); ++position) {
        const unsigned number = header.order_table[position];
        if (number < header.pattern_count && number + 1 > walk_to) walk_to = number + 1;
        if (number > highest) highest = number;
    }
    // Sized by the highest number played, so an order entry within the played positions can index
    // it directly.
    patterns.by_number.resize(played_positions(header) == 0 ? 0 : highest + 1);
    const byte_view view = image_view(image);
    std::uint64_t start = first_pattern_offset;
    std::optional<unsigned> damaged;  // once one pattern is damaged, the walk cannot reach the later ones
    for (unsigned number = 0; number < patterns.by_number.size(); ++number) {
        pattern_location& location = patterns.by_number[number];
        if (number >= header.pattern_count) {
            location = unstored_pattern();
        } else if (damaged || number >= walk_to) {
            location.damaged_pattern = damaged;  // never played when the walk stopped short of it
        } else {
            location = pattern_at(view, start, number);
            damaged = location.damaged_pattern;
            // After a damaged pattern this sum is meaningless, but the branch above keeps it from
            // being used again.
            start = location.data_offset + location.data_size;
        }
    }
    return patterns;
}

byte_view pattern_cells(const module_image& image, const pattern_location& location) {
    return sub_view(image_view(image), location.data_offset, location.data_size);
}

song_check check_song_patterns(const module_image& image, const song_header& header) {
    song_check check;
    const song_patterns patterns = locate_song_patterns(image, header);
    std::size_t rows = 0;
    for (std::size_t position = 0; position < played_positions(header); ++position) {
        const pattern_location& location = patterns.by_number[header.order_table[position]];
        if (location.damaged_pattern) {
            check.fault = pattern_fault::damaged;
            check.pattern_number = *location.damaged_pattern;
            return check;
        }
        rows += location.row_count;
        // Exactly 65536 rows pass. Testing after each position makes the earliest fault win,
        // whether it is damage or length.
        if (rows > max_song_rows) {
            check.fault = pattern_fault::too_many_rows;
            return check;
        }
    }
    return check;
}
