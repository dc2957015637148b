// The row stream builder: walks the order list and turns every pattern row
// into one pair of codes for the engine's two channels.
#pragma once

#include "convert/engine_units.h"
#include "convert/hot_path.h"
#include "convert/messages.h"
#include "xm/module_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The cell rules: what one cell means to the engine. The row stream applies
// them, and anything else that reads cells (the preview's report) asks them.

constexpr std::uint8_t highest_note = 96;  // B-7
constexpr std::uint8_t key_off_note = 97;
constexpr std::uint8_t melody_instrument = 1;
// A hit is written as instrument 2 at C-4, in any channel.
constexpr std::uint8_t hit_cell_instrument = 2;
constexpr std::uint8_t hit_cell_note = 49;
// The channels the engine plays; a later channel is read only for hits.
constexpr std::size_t engine_channels = 2;

// What a cell of channel 0 or 1 does to its channel's code.
enum class melodic_rule {
    hold,     // no note: the held code plays on
    play,     // a note with instrument 1: its code plays and is held
    key_off,  // silence, and silence is held
    drop,     // any other note: silence in this row only, the held code unchanged
};

XM2TARV_HOT_STEP melodic_rule melodic_rule_for(const pattern_cell& cell) {
    if (cell.note == 0) return melodic_rule::hold;
    if (cell.note <= highest_note && cell.instrument == melody_instrument) return melodic_rule::play;
    return cell.note == key_off_note ? melodic_rule::key_off : melodic_rule::drop;
}

// A hit, in any channel, replaces channel 0's code for its row only.
XM2TARV_HOT_STEP bool is_hit(std::uint8_t note, std::uint8_t instrument) {
    return instrument == hit_cell_instrument && note == hit_cell_note;
}

// The XM command E5x, set finetune: the only effect the engine has.
XM2TARV_HOT_STEP bool is_finetune(const pattern_cell& cell) {
    return cell.effect == 0x0E && (cell.param >> 4) == 0x5;
}

// A code moved by E5x: a higher code is a longer period, so x = 8 keeps the
// note and 0 lowers the code by 8; the result wraps to a byte.
XM2TARV_HOT_STEP std::uint8_t finetuned_code(std::uint8_t code, std::uint8_t param) {
    return static_cast<std::uint8_t>(code + (param & 0x0F) - 8);
}

// Whether E5x takes `code` out of the periods there are, 1 to 254 (255
// plays as 254): to 0, which is silence, or past either end, where it wraps.
inline bool finetune_leaves_range(std::uint8_t code, std::uint8_t param) {
    const int moved = code + (param & 0x0F) - 8;
    return moved < 1 || moved > 254;
}

// The code E5x can give a note that the converter warns of as out of range.
constexpr std::uint8_t finetune_overflow_code = 255;

// The code a note with instrument 1 (melodic_rule::play) plays: its note's, moved by any E5x.
inline std::uint8_t played_code(const pattern_cell& cell, const note_code_table& note_codes) {
    const std::uint8_t code = note_codes[cell.note - 1u];
    return is_finetune(cell) ? finetuned_code(code, cell.param) : code;
}

// Whether a note with instrument 1 draws the converter's "Note out of range":
// its note has no code (below A#1), or E5x takes its code to 255.
inline bool warns_out_of_range(const pattern_cell& cell, const note_code_table& note_codes) {
    return note_codes[cell.note - 1u] == 0 || (is_finetune(cell) && played_code(cell, note_codes) == finetune_overflow_code);
}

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
