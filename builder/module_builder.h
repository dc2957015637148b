// Writes XM modules from plain descriptions, for test fixtures and the example song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xm_builder {

// One cell as a tracker shows it; 0 is an empty field.
struct cell_spec {
    std::uint8_t note = 0;
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0;
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
};

enum class cell_packing {
    packed,  // flag byte and only the fields that are set, as trackers save
    full,    // five bytes a cell
};

struct pattern_spec {
    std::uint16_t rows = 64;
    std::uint16_t channels = 2;    // cells per row
    std::vector<cell_spec> cells;  // rows * channels, row by row
    cell_packing packing = cell_packing::packed;
    std::uint32_t header_length = 9;
    std::optional<std::vector<std::uint8_t>> data;  // packed data to store instead of the encoded cells
    std::optional<std::uint16_t> packed_size;       // size field to store instead of the data's size
};

struct module_spec {
    std::uint16_t channels = 4;
    std::uint16_t tempo = 6;
    std::uint16_t bpm = 125;
    std::vector<std::uint8_t> orders;
    std::optional<std::uint16_t> song_length;    // defaults to the number of orders
    std::optional<std::uint16_t> pattern_count;  // defaults to the number of patterns
    std::vector<pattern_spec> patterns;
    std::uint32_t header_size = 276;
    std::size_t sample_bytes = 0;  // sample data after the instrument header
};

// XM note number of a semitone (0 = C to 11 = B) in an octave (0 to 7): C-4 is 49.
std::uint8_t xm_note(int octave, int semitone);

constexpr std::uint8_t key_off = 97;
constexpr std::uint8_t hit_note = 49;  // C-4

// Helpers for common cells.
cell_spec note_cell(std::uint8_t note, std::uint8_t instrument = 1);
cell_spec finetuned_cell(std::uint8_t note, std::uint8_t finetune);  // instrument 1 with E5x
cell_spec hit_cell();
cell_spec key_off_cell();

// A pattern of empty cells.
pattern_spec empty_pattern(std::uint16_t rows, std::uint16_t channels);

// Sets the cell of `channel` in `row`.
void set_cell(pattern_spec& pattern, std::size_t row, std::size_t channel, cell_spec cell);

// The packed data of a pattern's cells.
std::vector<std::uint8_t> encode_cells(const pattern_spec& pattern);

// The whole module file.
std::vector<std::uint8_t> build_module(const module_spec& module);

// A song with a place of every kind the preview's report counts, some more
// than once: other instruments, unplayed notes, notes out of tune, speed
// commands, volumes and effects, and rows after the last whole step, with a
// note out of range in them.
module_spec every_report_finding_song();

// Writes bytes to a file; false when that fails.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace xm_builder
