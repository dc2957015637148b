#include "convert/row_stream.h"

#include "convert/hot_path.h"

#include <cstring>

namespace {

// Where the walk stands, for the note warning.
struct walk_place {
    std::size_t position;
    std::size_t row;
};

void warn_note_out_of_range(const message_sink& sink, walk_place place, std::size_t channel) {
    const message_place told{place.position, place.row, channel, "Note out of range"};
    tell_place(sink, told);
    emit(sink, "Warning: %s (ptn:%2.2x row:%2.2x chn:%i)\n", told.what,
         static_cast<unsigned>(place.position), static_cast<unsigned>(place.row), static_cast<int>(channel));
}

// Rule A, the melodic channels 0 and 1: a note with instrument 1 plays and is
// held, a key-off silences, an empty cell repeats the held code, and anything
// else leaves the row's code at 0.
XM2TARV_HOT_STEP void apply_channel_rule(const pattern_cell& cell, std::size_t channel, const note_code_table& note_codes,
                        walk_place place, const message_sink& sink, std::uint8_t& code, std::uint8_t& held) {
    switch (melodic_rule_for(cell)) {
        case melodic_rule::hold:
            code = held;
            return;
        case melodic_rule::play:
            code = note_codes[cell.note - 1u];
            if (code == 0) warn_note_out_of_range(sink, place, channel);
            if (is_finetune(cell)) {
                code = finetuned_code(code, cell.param);
                if (code == finetune_overflow_code) warn_note_out_of_range(sink, place, channel);
            }
            held = code;
            return;
        case melodic_rule::key_off:
            code = 0;
            held = 0;
            return;
        case melodic_rule::drop:
            code = 0;
            return;
    }
}

// What a cell's first byte says about it, for stepping over cells where only
// a hit matters: its length, and where its note and instrument pair starts.

struct cell_shapes {
    std::uint8_t length[256] = {};
    std::uint8_t pair_at[256] = {};
};

constexpr cell_shapes make_cell_shapes() {
    cell_shapes shapes{};
    for (unsigned first = 0; first < 256; ++first) {
        if ((first & packed_flag) == 0) {
            shapes.length[first] = 5;
            shapes.pair_at[first] = 0;
            continue;
        }
        std::uint8_t length = 1;
        for (unsigned field = has_note; field <= has_param; field <<= 1) {
            if ((first & field) != 0) ++length;
        }
        shapes.length[first] = length;
        const bool has_pair = (first & has_note) != 0 && (first & has_instrument) != 0;
        // Without a pair, the flag byte itself is looked at: at 0x80 or above
        // it is never the hit's note, so no test of the shape is needed.
        shapes.pair_at[first] = has_pair ? 1 : 0;
    }
    return shapes;
}

constexpr cell_shapes shapes_by_first_byte = make_cell_shapes();

// Steps over `count` cells from `at`, all of which lie inside the data even at
// their longest, of channels the engine does not play, where only a hit
// matters. Sets `hit` when one of them is a hit; returns the end of the last.
// `full_cells` says the pattern starts with a full cell, as a module saved
// unpacked does.
XM2TARV_HOT_STEP const std::uint8_t* skim_inside(const std::uint8_t* at, std::size_t count, bool full_cells,
                                                 bool& hit) {
    const cell_shapes& shapes = shapes_by_first_byte;
    if (full_cells) {
        // Full cells are five bytes each, so where the next one starts does not
        // wait for this one to be read: on such patterns this runs several
        // times faster than the table below, whose every step waits on the last.
        for (; count > 0 && (at[0] & packed_flag) == 0; --count, at += 5) {
            if (at[0] == hit_cell_note && at[1] == hit_cell_instrument) hit = true;
        }
    }
    for (; count > 0; --count) {
        const unsigned first = at[0];
        const unsigned pair = shapes.pair_at[first];
        if (at[pair] == hit_cell_note && at[pair + 1] == hit_cell_instrument) hit = true;
        at += shapes.length[first];
    }
    return at;
}

// As skim_inside, from `offset` of `cells`, near the data's end: bytes past it
// read as 0, and the data's end is returned if it comes first.
std::size_t skim_to_end(byte_view cells, std::size_t offset, std::size_t count, bool& hit) {
    for (; count > 0 && offset < cells.size; --count) {
        const decoded_cell decoded = decode_cell(cells, offset);
        if (is_hit(decoded.cell.note, decoded.cell.instrument)) hit = true;
        offset = decoded.next_offset;
    }
    return offset < cells.size ? offset : cells.size;
}

// Where the walk writes: the stream's next row.
struct stream_cursor {
    row_stream& stream;
    std::size_t row;
};

// What the walk needs at hand for the cells of channels 0 and 1.
struct melodic_context {
    const note_code_table& note_codes;
    const message_sink& sink;
    std::size_t position;
};

// Reads the cell of melodic `channel` at `offset` into its row code and held
// code; returns the next cell's offset. `inside` says the longest cell fits
// before the data's end, so the bytes need no check.
XM2TARV_HOT_STEP std::size_t read_melodic_cell(byte_view cells, std::size_t offset, bool inside, std::size_t channel,
                                               std::size_t row, const melodic_context& context, std::uint8_t& code,
                                               std::uint8_t& held, bool& hit) {
    if (cells.data[offset] == packed_flag) {  // empty, the commonest cell: the code holds
        code = held;
        return offset + 1;
    }
    const decoded_cell decoded =
        inside ? decode_cell_bytes(cells.data + offset, offset) : decode_cell(cells, offset);
    apply_channel_rule(decoded.cell, channel, context.note_codes, walk_place{context.position, row}, context.sink,
                       code, held);
    if (is_hit(decoded.cell.note, decoded.cell.instrument)) hit = true;
    return decoded.next_offset;
}

// Appends one pattern's rows (at most `row_count`) to the stream.
void append_pattern(const module_image& image, const song_header& header, const pattern_location& location,
                    std::size_t row_count, const melodic_context& context, row_codes& held,
                    stream_cursor& cursor) {
    const byte_view cells = pattern_cells(image, location);
    std::uint8_t* out0 = cursor.stream.codes[0].data() + cursor.row;
    std::uint8_t* out1 = cursor.stream.codes[1].data() + cursor.row;
    // Local copies: byte stores into the stream could otherwise alias them,
    // and every row would read them again from memory.
    std::uint8_t held0 = held[0];
    std::uint8_t held1 = held[1];
    const bool second_melodic = header.channel_count >= engine_channels;
    const bool full_cells = cells.size != 0 && (cells.data[0] & packed_flag) == 0;
    const std::size_t other_channels = second_melodic ? header.channel_count - engine_channels : 0;
    // Rows without a channel have no cells: they hold, as rows after the data do.
    const std::size_t data_end = header.channel_count == 0 ? 0 : cells.size;
    // The most bytes one row's cells can take: within that of the data's end,
    // a row is read with checks, before it without.
    const std::size_t row_span = header.channel_count * longest_cell;
    std::size_t offset = 0;
    std::size_t row = 0;
    // Once the pattern's data has ended every further cell is empty, so the
    // rest of a row, and the rows after it, are decided without decoding.
    for (; row < row_count && offset < data_end; ++row) {
        bool hit = false;
        std::uint8_t code0 = held0;
        std::uint8_t code1 = held1;
        if (cells.size - offset >= row_span) {
            offset = read_melodic_cell(cells, offset, true, 0, row, context, code0, held0, hit);
            if (second_melodic) offset = read_melodic_cell(cells, offset, true, 1, row, context, code1, held1, hit);
            const std::uint8_t* const rest = cells.data + offset;
            offset = static_cast<std::size_t>(skim_inside(rest, other_channels, full_cells, hit) - cells.data);
        } else {
            offset = read_melodic_cell(cells, offset, false, 0, row, context, code0, held0, hit);
            if (second_melodic && offset < cells.size) {
                offset = read_melodic_cell(cells, offset, false, 1, row, context, code1, held1, hit);
            }
            offset = skim_to_end(cells, offset, other_channels, hit);
        }
        *out0++ = hit ? hit_marker : code0;
        *out1++ = code1;
    }
    // The rows after the data's end hold (an empty stream has no buffer to fill).
    if (row < row_count) {
        std::memset(out0, held0, row_count - row);
        std::memset(out1, held1, row_count - row);
    }
    held = row_codes{held0, held1};
    cursor.row += row_count;
}

}  // namespace

row_stream build_row_stream(const module_image& image, const song_header& header,
                            const note_code_table& note_codes, const message_sink& sink) {
    const song_patterns patterns = locate_song_patterns(image, header);
    // A checked song fits; the cap keeps an unchecked one to the stream's 65536 rows.
    std::size_t rows = 0;
    std::size_t rows_of_position[256] = {};
    for (std::size_t position = 0; position < played_positions(header); ++position) {
        const std::size_t room = max_song_rows - rows;
        const std::size_t count = patterns.by_number[header.order_table[position]].row_count;
        rows_of_position[position] = count < room ? count : room;
        rows += rows_of_position[position];
    }
    row_stream stream;
    stream.codes[0].resize(rows);
    stream.codes[1].resize(rows);
    stream_cursor cursor{stream, 0};
    row_codes held{};
    for (std::size_t position = 0; position < played_positions(header); ++position) {
        const unsigned number = header.order_table[position];
        const pattern_location& location = patterns.by_number[number];
        if (location.row_count % 8 != 0) {
            const message_place told{position, 0, std::nullopt, "Patterns length should be multiple of 8"};
            tell_place(sink, told);
            emit(sink, "Warning: %s (ptn:#%2.2x)\n", told.what, number);
        }
        const melodic_context context{note_codes, sink, position};
        append_pattern(image, header, location, rows_of_position[position], context, held, cursor);
    }
    return stream;
}
