#include "convert/row_stream.h"

namespace {

constexpr std::uint8_t key_off = 97;
constexpr std::uint8_t highest_note = 96;
constexpr std::uint8_t melody_instrument = 1;
// A hit is written as instrument 2 at C-4, in any channel.
constexpr std::uint8_t hit_instrument = 2;
constexpr std::uint8_t hit_note = 49;
// XM extended command E5x: set finetune.
constexpr std::uint8_t extended_effect = 0x0E;
constexpr std::uint8_t finetune_command = 0x5;
constexpr std::uint8_t finetune_overflow_code = 255;
constexpr std::size_t engine_channels = 2;

// Where the walk stands, for the note warning.
struct walk_place {
    std::size_t position;
    std::size_t row;
};

void warn_note_out_of_range(const message_sink& sink, walk_place place, std::size_t channel) {
    emit(sink, "Warning: Note out of range (ptn:%2.2x row:%2.2x chn:%i)\n",
         static_cast<unsigned>(place.position), static_cast<unsigned>(place.row), static_cast<int>(channel));
}

// Rule A, the melodic channels 0 and 1: a note with instrument 1 plays and is
// held, a key-off silences, an empty cell repeats the held code, and anything
// else leaves the row's code at 0.
void apply_channel_rule(const pattern_cell& cell, std::size_t channel, const note_code_table& note_codes,
                        walk_place place, const message_sink& sink, row_codes& row, row_codes& held) {
    if (cell.note == 0) {
        row[channel] = held[channel];
    } else if (cell.note <= highest_note && cell.instrument == melody_instrument) {
        std::uint8_t code = note_codes[cell.note - 1u];
        if (code == 0) warn_note_out_of_range(sink, place, channel);
        if (cell.effect == extended_effect && (cell.param >> 4) == finetune_command) {
            // A higher code is a longer period: x = 8 keeps the note, 0 lowers it by 8.
            code = static_cast<std::uint8_t>(code + (cell.param & 0x0F) - 8);
            if (code == finetune_overflow_code) warn_note_out_of_range(sink, place, channel);
        }
        row[channel] = code;
        held[channel] = code;
    } else if (cell.note == key_off) {
        row[channel] = 0;
        held[channel] = 0;
    }
}

// Rule B, every channel: a hit replaces channel 0's code for this row only.
void apply_hit_rule(const pattern_cell& cell, row_codes& row) {
    if (cell.instrument == hit_instrument && cell.note == hit_note) row[0] = hit_marker;
}

// Appends one pattern's rows to the stream.
void append_pattern(const module_image& image, const song_header& header, const pattern_location& location,
                    const note_code_table& note_codes, std::size_t position, const message_sink& sink,
                    row_codes& held, row_stream& stream) {
    const byte_view cells = pattern_cells(image, location);
    std::size_t offset = 0;
    for (std::size_t row = 0; row < location.row_count && stream.rows.size() < max_song_rows; ++row) {
        row_codes codes{};
        std::size_t channel = 0;
        // Once the pattern's data has ended every further cell is empty, so the
        // rest of the row is decided without decoding them one by one.
        for (; channel < header.channel_count && offset < cells.size; ++channel) {
            const decoded_cell decoded = decode_cell(cells, offset);
            offset = decoded.next_offset;
            if (channel < engine_channels) {
                apply_channel_rule(decoded.cell, channel, note_codes, walk_place{position, row}, sink, codes,
                                   held);
            }
            apply_hit_rule(decoded.cell, codes);
        }
        for (; channel < engine_channels; ++channel) codes[channel] = held[channel];
        stream.rows.push_back(codes);
    }
}

}  // namespace

row_stream build_row_stream(const module_image& image, const song_header& header,
                            const note_code_table& note_codes, const message_sink& sink) {
    row_stream stream;
    row_codes held{};
    for (std::size_t position = 0; position < played_positions(header); ++position) {
        const unsigned number = header.order_table[position];
        const pattern_location location = locate_played_pattern(image, header, number);
        if (location.row_count % 8 != 0) {
            emit(sink, "Warning: Patterns length should be multiple of 8 (ptn:#%2.2x)\n", number);
        }
        append_pattern(image, header, location, note_codes, position, sink, held, stream);
    }
    return stream;
}
