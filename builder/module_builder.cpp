/*
 * Serialises module descriptions into the bytes of an XM file, appending field after field to one
 * growing vector. build_module writes the header and order table, then passes the patterns to
 * put_pattern, which gets its data from encode_cells unless the description brings its own.
 * Optional fields replace counts and sizes otherwise taken from the contents, so a header can be
 * made to disagree with what follows it. The cell helpers and every_report_finding_song only fill
 * in descriptions; the disk is touched in write_file alone.
 */
#include "builder/module_builder.h"

#include <cstdio>

namespace xm_builder {

namespace {

// Low byte first, the order XM uses on any host; bits above the sixteenth are dropped, so 0x12345
// is stored as 45 23.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

// Takes exactly `width` bytes whatever the text: longer text is cut, shorter text is padded with
// zeros, and text that fills the width has no terminator.
void put_text(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0});
    }
}

// The array order fixes both the flag bits and the bytes after them: bit n announces fields[n].
// Note 49 with instrument 1 becomes 83 31 01, and an empty cell is the single byte 80.
void put_packed_cell(std::vector<std::uint8_t>& out, const cell_spec& cell) {
    const std::uint8_t fields[] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.param};
    std::uint8_t flags = 0x80;
    for (int bit = 0; bit < 5; ++bit) {
        if (fields[bit] != 0) flags = static_cast<std::uint8_t>(flags | (1u << bit));
    }
    out.push_back(flags);
    for (std::uint8_t field : fields) {
        if (field != 0) out.push_back(field);
    }
}

// With no flag byte the note comes first, so it must stay below 0x80, or a reader takes it for
// flags; XM notes end at 97.
void put_full_cell(std::vector<std::uint8_t>& out, const cell_spec& cell) {
    out.insert(out.end(), {cell.note, cell.instrument, cell.volume, cell.effect, cell.param});
}

void put_pattern(std::vector<std::uint8_t>& out, const pattern_spec& pattern) {
    // Supplied data replaces the cells entirely; rows and cells are then not compared with it.
    const std::vector<std::uint8_t> data = pattern.data ? *pattern.data : encode_cells(pattern);
    // The length counts its own four bytes: 4 + 1 + 2 + 2 = 9, a header without padding.
    put_u32(out, pattern.header_length);
    out.push_back(0);  // packing type, always 0
    put_u16(out, pattern.rows);
    // The field has 16 bits, so the data must stay within 65535 bytes; 256 rows of 32 full cells
    // take 40960.
    put_u16(out, pattern.packed_size ? *pattern.packed_size : static_cast<std::uint16_t>(data.size()));
    // A header longer than 9 bytes carries padding before the cells.
    for (std::uint32_t extra = 9; extra < pattern.header_length; ++extra) out.push_back(0);
    out.insert(out.end(), data.begin(), data.end());
}

// One instrument without samples' header, then the requested sample bytes.
void put_instrument(std::vector<std::uint8_t>& out, std::size_t sample_bytes) {
    // 4 + 22 + 1 + 2 = 29, again counting the length field itself.
    put_u32(out, 29);
    put_text(out, "lead", 22);
    out.push_back(0);  // instrument type
    put_u16(out, 0);   // samples
    // The header announces no samples, so these bytes only add length to the end of the file.
    for (std::size_t i = 0; i < sample_bytes; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
}

}  // namespace

// The 1 is added because 0 means an empty field: A#7 is 7 * 12 + 10 + 1 = 95. The arguments are
// not range-checked.
std::uint8_t xm_note(int octave, int semitone) {
    return static_cast<std::uint8_t>(octave * 12 + semitone + 1);
}

cell_spec note_cell(std::uint8_t note, std::uint8_t instrument) {
    cell_spec cell;
    cell.note = note;
    cell.instrument = instrument;
    return cell;
}

cell_spec finetuned_cell(std::uint8_t note, std::uint8_t finetune) {
    cell_spec cell = note_cell(note, 1);
    cell.effect = 0x0E;
    // Effect E keeps its subcommand in the high nibble and the value in the low one, so finetune 8
    // gives 0x58.
    cell.param = static_cast<std::uint8_t>(0x50 | (finetune & 0x0F));
    return cell;
}

cell_spec hit_cell() {
    return note_cell(hit_note, 2);
}

cell_spec key_off_cell() {
    cell_spec cell;
    cell.note = key_off;
    return cell;
}

pattern_spec empty_pattern(std::uint16_t rows, std::uint16_t channels) {
    pattern_spec pattern;
    pattern.rows = rows;
    pattern.channels = channels;
    // Widened before the multiplication, since two 16-bit operands are multiplied as int and 65535
    // * 65535 does not fit a 32-bit one.
    pattern.cells.assign(static_cast<std::size_t>(rows) * channels, cell_spec{});
    return pattern;
}

void set_cell(pattern_spec& pattern, std::size_t row, std::size_t channel, cell_spec cell) {
    // at() throws only past the last cell. A channel beyond the row's width lands in the next row:
    // channel 4 of row 0 in a 4-channel pattern is channel 0 of row 1.
    pattern.cells.at(row * pattern.channels + channel) = cell;
}

std::vector<std::uint8_t> encode_cells(const pattern_spec& pattern) {
    std::vector<std::uint8_t> data;
    for (const cell_spec& cell : pattern.cells) {
        if (pattern.packing == cell_packing::packed) {
            put_packed_cell(data, cell);
        } else {
            put_full_cell(data, cell);
        }
    }
    return data;
}

std::vector<std::uint8_t> build_module(const module_spec& module) {
    std::vector<std::uint8_t> out;
    put_text(out, "Extended Module: ", 17);
    put_text(out, "xm2tarv fixture", 20);
    out.push_back(0x1A);
    put_text(out, "xm2tarv builder", 20);
    put_u16(out, 0x0104);  // format version
    // Counted from this field on: 4 + 8 * 2 + 256 = 276, the default. Another value changes the
    // field, not the number of bytes written.
    put_u32(out, module.header_size);
    put_u16(out, module.song_length ? *module.song_length : static_cast<std::uint16_t>(module.orders.size()));
    put_u16(out, 0);  // restart position
    // Must match the channels of the patterns, which carry no channel count in the file; a reader
    // splits cells into rows by this number.
    put_u16(out, module.channels);
    put_u16(out, module.pattern_count ? *module.pattern_count : static_cast<std::uint16_t>(module.patterns.size()));
    put_u16(out, 1);  // instruments
    put_u16(out, 1);  // flags: linear frequency table
    put_u16(out, module.tempo);
    put_u16(out, module.bpm);
    // The table has 256 entries however short the song is; unused ones are 0.
    for (std::size_t i = 0; i < 256; ++i) out.push_back(i < module.orders.size() ? module.orders[i] : std::uint8_t{0});
    for (const pattern_spec& pattern : module.patterns) put_pattern(out, pattern);
    put_instrument(out, module.sample_bytes);
    return out;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may fail only then.
    return std::fclose(file) == 0 && written;
}

namespace {

cell_spec with_effect(cell_spec cell, std::uint8_t effect, std::uint8_t param) {
    cell.effect = effect;
    cell.param = param;
    return cell;
}

}  // namespace

// The patterns give 16 + 12 = 28 rows, three whole eight-row steps and four rows over. Row 9 of
// the second pattern is song row 25, hence past the last whole step.
module_spec every_report_finding_song() {
    module_spec song;
    song.channels = 4;
    song.orders = {0, 1};
    song.patterns = {empty_pattern(16, 4), empty_pattern(12, 4)};
    // A reference into the vector: adding patterns while it is in use could leave it dangling.
    pattern_spec& first = song.patterns[0];
    // Notes of other instruments in the voices; a hit written in channel 1 is a hit.
    set_cell(first, 1, 0, note_cell(xm_note(4, 2), 3));
    set_cell(first, 2, 1, hit_cell());
    set_cell(first, 9, 1, note_cell(xm_note(3, 0), 0));
    // Notes in the other channels; their hits are played.
    set_cell(first, 3, 2, note_cell(xm_note(4, 0), 1));
    set_cell(first, 5, 3, hit_cell());
    // D#5 is 62 cents sharp and D#7 304; D-5 (17 cents) is close enough, and
    // A#7 under E5x is the composer's own choice.
    set_cell(first, 4, 0, note_cell(xm_note(5, 3)));
    set_cell(song.patterns[1], 6, 1, note_cell(xm_note(7, 3)));
    set_cell(first, 6, 1, note_cell(xm_note(5, 2)));
    set_cell(first, 7, 0, finetuned_cell(xm_note(7, 10), 8));
    // Speed commands in any channel; volume and other effects in the voices.
    set_cell(song.patterns[1], 2, 3, with_effect(cell_spec{}, 0x0F, 0x03));
    // Effect F sets the tempo below 0x20 and the BPM from there on, so 03 and 80 cover both uses.
    set_cell(song.patterns[1], 3, 0, with_effect(cell_spec{}, 0x0F, 0x80));
    cell_spec loud = note_cell(xm_note(4, 0));
    loud.volume = 0x40;
    set_cell(first, 10, 1, loud);
    set_cell(first, 11, 0, with_effect(cell_spec{}, 0x0A, 0x0F));
    cell_spec quiet = cell_spec{};
    quiet.volume = 0x05;  // below 16: no volume at all
    set_cell(first, 12, 0, quiet);
    set_cell(first, 13, 2, with_effect(cell_spec{}, 0x0A, 0x0F));  // channel 2 has no effects to lack
    // A note too low for the engine, in the rows after the last whole step.
    set_cell(song.patterns[1], 9, 0, note_cell(xm_note(1, 0)));

    return song;
}

}  // namespace xm_builder
