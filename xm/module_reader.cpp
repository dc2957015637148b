#include "xm/module_reader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr char xm_signature[] = "Extended Module: ";
constexpr std::size_t signature_length = sizeof xm_signature - 1;

// Header field offsets.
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

constexpr std::size_t read_chunk = 64 * 1024;

// Packed-cell flag bits: which fields follow the flag byte.
constexpr unsigned packed_flag = 0x80;
constexpr unsigned has_note = 0x01;
constexpr unsigned has_instrument = 0x02;
constexpr unsigned has_volume = 0x04;
constexpr unsigned has_effect = 0x08;
constexpr unsigned has_param = 0x10;

// Reads the rest of `file` into `bytes`; false on a read error, or when the
// file is larger than the memory the converter can have.
bool read_to_end(std::FILE* file, std::vector<std::uint8_t>& bytes) {
    std::size_t used = 0;
    // The standard library is the only source of exceptions here: a file too
    // large to hold makes the buffer's growth throw, which becomes a failed read.
    try {
        for (;;) {
            bytes.resize(used + read_chunk);
            const std::size_t got = std::fread(bytes.data() + used, 1, read_chunk, file);
            used += got;
            if (got < read_chunk) break;
        }
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    bytes.resize(used);
    return std::ferror(file) == 0;
}

}  // namespace

load_result load_module(const std::string& path) {
    load_result result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        result.fault = load_fault::cant_open;
        return result;
    }
    // Read to the end rather than trusting a seek for the length: a folder or a
    // pipe reports no usable length, and a file may change size underneath.
    const bool read = read_to_end(file, result.image.bytes);
    std::fclose(file);
    if (!read) {
        result.fault = load_fault::cant_read;
        result.image.bytes = std::vector<std::uint8_t>();
    }
    return result;
}

byte_view image_view(const module_image& image) {
    return byte_view{image.bytes.data(), image.bytes.size()};
}

bool is_xm_module(const module_image& image) {
    const byte_view view = image_view(image);
    return view_holds(view, 0, signature_length) &&
           std::memcmp(view.data, xm_signature, signature_length) == 0;
}

std::optional<song_header> read_song_header(const module_image& image) {
    const byte_view view = image_view(image);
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

pattern_location locate_pattern(const module_image& image, unsigned pattern_number) {
    const byte_view view = image_view(image);
    std::uint64_t start = first_pattern_offset;
    for (unsigned number = 0;; ++number) {
        pattern_location location;
        if (!view_holds(view, static_cast<std::size_t>(start), pattern_header_bytes)) {
            location.damaged_pattern = number;
            return location;
        }
        const auto at = static_cast<std::size_t>(start);
        const std::uint32_t header_length = *read_u32le(view, at + pattern_header_length_offset);
        const std::uint16_t packed_size = *read_u16le(view, at + pattern_packed_size_offset);
        // 64-bit sums: a header length near 4 GiB must not wrap around.
        const std::uint64_t data_start = start + header_length;
        const std::uint64_t data_end = data_start + packed_size;
        if (data_end > view.size) {
            location.damaged_pattern = number;
            return location;
        }
        if (number == pattern_number) {
            location.row_count = *read_u16le(view, at + pattern_rows_offset);
            location.data_offset = static_cast<std::size_t>(data_start);
            location.data_size = packed_size;
            return location;
        }
        start = data_end;
    }
}

pattern_location locate_played_pattern(const module_image& image, const song_header& header,
                                        unsigned pattern_number) {
    // Trackers save patterns only up to the last non-empty one, so the last
    // positions of a real song often name a pattern that is not stored.
    if (pattern_number >= header.pattern_count) {
        pattern_location location;
        location.row_count = unstored_pattern_rows;
        return location;
    }
    return locate_pattern(image, pattern_number);
}

byte_view pattern_cells(const module_image& image, const pattern_location& location) {
    return sub_view(image_view(image), location.data_offset, location.data_size);
}

decoded_cell decode_cell(byte_view cells, std::size_t offset) {
    decoded_cell result;
    pattern_cell& cell = result.cell;
    const unsigned first = byte_or_zero(cells, offset);
    std::size_t at = offset + 1;
    if ((first & packed_flag) != 0) {
        // Packed: only the fields whose bits are set follow; bits 5 and 6 mean nothing.
        if ((first & has_note) != 0) cell.note = byte_or_zero(cells, at++);
        if ((first & has_instrument) != 0) cell.instrument = byte_or_zero(cells, at++);
        if ((first & has_volume) != 0) ++at;
        if ((first & has_effect) != 0) cell.effect = byte_or_zero(cells, at++);
        if ((first & has_param) != 0) cell.param = byte_or_zero(cells, at++);
    } else {
        // Full: the first byte is the note, then instrument, volume, effect, param.
        cell.note = static_cast<std::uint8_t>(first);
        cell.instrument = byte_or_zero(cells, at);
        cell.effect = byte_or_zero(cells, at + 2);
        cell.param = byte_or_zero(cells, at + 3);
        at += 4;
    }
    result.next_offset = at;
    return result;
}

song_check check_song_patterns(const module_image& image, const song_header& header) {
    song_check check;
    std::size_t rows = 0;
    for (std::size_t position = 0; position < played_positions(header); ++position) {
        const unsigned number = header.order_table[position];
        const pattern_location location = locate_played_pattern(image, header, number);
        if (location.damaged_pattern) {
            check.fault = pattern_fault::damaged;
            check.pattern_number = *location.damaged_pattern;
            return check;
        }
        rows += location.row_count;
        if (rows > max_song_rows) {
            check.fault = pattern_fault::too_many_rows;
            return check;
        }
    }
    return check;
}
