// The page's way into the converter: the same checks, conversion, source
// text, report, preview WAV, tape and snapshot that the programs make, called
// from the page's worker. Results stay here until the next module replaces them.
#include "convert/conversion.h"
#include "engine/engine.h"
#include "output/song_writer.h"
#include "preview/preview.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// What the exported calls return.
constexpr int page_success = 0;
constexpr int page_failure = -1;

// The page's preview is cut at 10 minutes; the source is always whole.
constexpr std::uint64_t page_preview_samples = 10ull * 60 * preview_sample_rate;
// How often the render says how far it has come.
constexpr std::uint64_t progress_every_bytes = 1u << 19;

struct page_state {
    module_image image;
    conversion converted;
    std::string messages;  // the converter's lines, as xm2tarv prints them
    std::string source;    // the .asm, with LF line ends as on Linux
    std::string report;    // the preview's report, or its error
    std::string name;      // the last output name asked for
    std::vector<std::uint8_t> wav;
    std::vector<std::uint8_t> machine_file;  // the last .tap or .sna asked for
    std::vector<std::uint32_t> places;       // the picture's marks, four words each
    std::vector<double> rows;                // the picture's rows: start in seconds, code 0, code 1
    std::optional<preview_plan> plan;        // the plan the picture was drawn from, for the render to follow
    double seconds = 0;                      // the preview's length
};

// What a machine's preview is heard through: kept from one module to the next.
const speaker_spec* chosen_speaker = &default_speaker();

page_state state;

// The machine `machine_name` names, or the default one.
const machine_spec& machine_or_default(const char* machine_name) {
    const machine_spec* machine = machine_named(machine_name);
    return machine != nullptr ? *machine : default_machine();
}

// Where the machine files put the player and whether it plays the song over
// and over: xm2tarv-tap's --org and --loop.
program_options placement;
std::string placement_line;  // why the last placement asked for was refused

// The voices the preview plays, as xm2tarv-preview's --solo.
voice_solo solo_choice = voice_solo::both;

// Keeps the report and the picture of `plan`, the marks four words each, the
// rows three, and the preview's length.
void keep_picture(const preview_plan& plan) {
    state.seconds = static_cast<double>(plan.samples) / preview_sample_rate;
    const preview_picture picture = picture_of(state.image, plan);
    state.report.clear();
    for (const std::string& line : picture.report) state.report += line;
    state.places.clear();
    state.places.reserve(4 * picture.marks.size());
    for (const survey_mark& mark : picture.marks) {
        const cell_place& at = mark.place;
        state.places.push_back(static_cast<std::uint32_t>(mark.kind));
        state.places.push_back(static_cast<std::uint32_t>(at.song_row));
        state.places.push_back(static_cast<std::uint32_t>(at.position << 16 | at.row));
        state.places.push_back(static_cast<std::uint32_t>(at.pattern << 8 | at.channel));
    }
    state.rows.clear();
    state.rows.reserve(3 * picture.row_seconds.size());
    for (std::size_t r = 0; r < picture.row_seconds.size() && r < picture.row_codes.size(); ++r) {
        state.rows.push_back(picture.row_seconds[r]);
        state.rows.push_back(picture.row_codes[r].code0);
        state.rows.push_back(picture.row_codes[r].code1);
    }
}

}  // namespace

// Hands the render's progress to the worker's script, which tells the page.
EM_JS(void, tell_render_progress, (double done, double total), {
    if (typeof self.onRenderProgress === 'function') self.onRenderProgress(done, total);
});

extern "C" {

// Checks and converts the `size` bytes at `bytes`; 0 for a song, -1 for a rejected module.
EMSCRIPTEN_KEEPALIVE int xm2tarv_convert(const std::uint8_t* bytes, std::size_t size) {
    state = page_state{};
    state.image = make_module_image(bytes, size);
    state.converted = convert_module(state.image, message_sink{[](const std::string& line) { state.messages += line; }});
    if (state.converted.error) {
        state.messages += state.converted.error->message;
        return page_failure;
    }
    state.source = format_song_source(state.converted.song);
    return page_success;
}

// Renders the converted song's preview on the machine `machine` names, and
// its report and its picture unless xm2tarv_picture has drawn them for it; 0
// when there is a WAV.
EMSCRIPTEN_KEEPALIVE int xm2tarv_render(const char* machine_name) {
    if (state.converted.error) return page_failure;
    const converted_song& song = state.converted.song;
    if (const std::optional<run_error> unplayable = check_playable(song)) {
        state.report = unplayable->message;
        return page_failure;
    }
    const machine_spec& machine = machine_or_default(machine_name);
    const bool pictured = state.plan && state.plan->machine == &machine && state.plan->speaker == chosen_speaker;
    preview_plan plan = pictured ? *state.plan : plan_preview(song, page_preview_samples, machine, *chosen_speaker);
    plan.solo = solo_choice;
    const double total = static_cast<double>(wav_header_size + 2 * plan.samples);
    state.wav.clear();
    state.wav.reserve(static_cast<std::size_t>(wav_header_size + 2 * plan.samples));
    std::uint64_t next_progress = 0;
    put_preview_wav(plan, [&](const std::uint8_t* bytes, std::size_t size) {
        state.wav.insert(state.wav.end(), bytes, bytes + size);
        if (state.wav.size() >= next_progress) {
            tell_render_progress(static_cast<double>(state.wav.size()), total);
            next_progress = state.wav.size() + progress_every_bytes;
        }
        return true;
    });
    if (!pictured) keep_picture(plan);
    return page_success;
}

// Plans the preview on the machine `machine` names and keeps its report and
// picture, before any sample is made, so that the page can draw the song
// while the WAV renders; 0 when there will be one.
EMSCRIPTEN_KEEPALIVE int xm2tarv_picture(const char* machine_name) {
    if (state.converted.error) return page_failure;
    if (const std::optional<run_error> unplayable = check_playable(state.converted.song)) {
        state.report = unplayable->message;
        return page_failure;
    }
    state.plan = plan_preview(state.converted.song, page_preview_samples, machine_or_default(machine_name),
                              *chosen_speaker);
    keep_picture(*state.plan);
    return page_success;
}

// The tape (kind 0) or the snapshot (1) of the machine `machine_name` names
// (machines/machines.h: a .sna for the 48K, else a .z80 naming the machine)
// of the converted song, as xm2tarv-tap writes it for a module named
// `input`, placed as xm2tarv_place_program last asked; 0 when there is one.
EMSCRIPTEN_KEEPALIVE int xm2tarv_make_machine_file(int kind, const char* input, const char* machine_name) {
    state.machine_file.clear();
    if (state.converted.error || check_playable(state.converted.song)) return page_failure;
    const std::optional<machine_program> program =
        build_machine_program(assemble_song_data(state.converted.song), placement);
    if (!program) return page_failure;
    const machine_spec& machine = machine_or_default(machine_name);
    if (kind == 0) {
        state.machine_file = tape_file(*program, tape_name_for(input));
    } else if (machine.snapshot == snapshot_kind::sna) {
        state.machine_file = snapshot_file(*program);
    } else {
        state.machine_file = z80_snapshot_file(*program, machine.z80);
    }
    return page_success;
}

// The extension of the snapshot of the machine `machine_name` names: "sna" or "z80".
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_snapshot_extension(const char* machine_name) {
    return snapshot_extension(machine_or_default(machine_name));
}

// Chooses what the next renders are heard through, by the name --speaker
// takes ("line", "tv"); 0 when it names one, -1 (and no change) otherwise.
EMSCRIPTEN_KEEPALIVE int xm2tarv_set_speaker(const char* speaker_name) {
    const speaker_spec* speaker = speaker_named(speaker_name);
    if (speaker == nullptr) return page_failure;
    chosen_speaker = speaker;
    return page_success;
}

// The preview's length in seconds, once planned.
EMSCRIPTEN_KEEPALIVE double xm2tarv_preview_seconds() { return state.seconds; }

// The code channel 0 plays the hit with.
EMSCRIPTEN_KEEPALIVE int xm2tarv_hit_code() { return hit_marker; }

// The labels of the report's counted kinds, in the order of survey marks'
// kinds, each ending in "\n".
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_finding_labels() {
    static std::string labels;
    if (labels.empty()) {
        for (std::size_t k = 0; k < finding_kinds; ++k) {
            labels += finding_label(static_cast<finding_kind>(k));
            labels += '\n';
        }
    }
    return labels.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* xm2tarv_messages() { return state.messages.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_source() { return state.source.c_str(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_source_size() { return state.source.size(); }
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_report() { return state.report.c_str(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* xm2tarv_wav() { return state.wav.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_wav_size() { return state.wav.size(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* xm2tarv_machine_file() { return state.machine_file.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_machine_file_size() { return state.machine_file.size(); }
EMSCRIPTEN_KEEPALIVE const std::uint32_t* xm2tarv_places() { return state.places.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_places_count() { return state.places.size() / 4; }
EMSCRIPTEN_KEEPALIVE const double* xm2tarv_rows() { return state.rows.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_rows_count() { return state.rows.size() / 3; }

// The name an output of `input` gets by the converter's rule, with `extension`.
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_output_name(const char* input, const char* extension) {
    state.name = output_name_with(input, extension);
    return state.name.c_str();
}

}  // extern "C"

// The picture's score: where each order position starts and what it plays,
// and the code of every note, for its time axis and its pitch scale.
namespace {

std::vector<std::uint32_t> position_map;  // three words a played position: its first song row, its pattern, its rows
std::vector<std::uint8_t> note_codes;     // the code of XM note n at entry n - 1

}  // namespace

extern "C" {

// Maps the converted module's played positions; their count, or -1 when there is no song.
EMSCRIPTEN_KEEPALIVE int xm2tarv_map_positions() {
    position_map.clear();
    if (state.converted.error) return page_failure;
    const std::optional<song_header> header = read_song_header(state.image);
    if (!header) return page_failure;
    const song_patterns patterns = locate_song_patterns(state.image, *header);
    std::uint32_t first_row = 0;
    for (std::size_t position = 0; position < played_positions(*header); ++position) {
        const unsigned number = header->order_table[position];
        const std::uint32_t rows = patterns.by_number[number].row_count;
        position_map.push_back(first_row);
        position_map.push_back(number);
        position_map.push_back(rows);
        first_row += rows;
    }
    return static_cast<int>(position_map.size() / 3);
}

EMSCRIPTEN_KEEPALIVE const std::uint32_t* xm2tarv_position_map() { return position_map.data(); }

// The codes of XM notes 1 to 96 (C-0 to B-7), 0 where a note has none.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* xm2tarv_note_codes() {
    if (note_codes.empty()) {
        const note_code_table table = build_note_codes();
        note_codes.assign(table.begin(), table.end());
    }
    return note_codes.data();
}

}  // extern "C"

// The tape's options, as xm2tarv-tap's --org and --loop.
extern "C" {

// Sets where the machine files put the code block (`address`) and whether
// the song plays over and over (`loop` not 0); 0 when the converted song fits
// there, or -1 with the program's error line in xm2tarv_placement_error.
EMSCRIPTEN_KEEPALIVE int xm2tarv_place_program(int address, int loop) {
    placement_line.clear();
    placement.address = static_cast<std::uint16_t>(address);
    placement.loop = loop != 0;
    if (state.converted.error) return page_failure;
    const std::vector<std::uint8_t> song_data = assemble_song_data(state.converted.song);
    if (address < uncontended_start || address > 0xFFFF || !build_machine_program(song_data, placement)) {
        placement_line = placement_error(song_data.size()).message;
        return page_failure;
    }
    return page_success;
}

EMSCRIPTEN_KEEPALIVE const char* xm2tarv_placement_error() { return placement_line.c_str(); }

}  // extern "C"

extern "C" {

// Which voices the next render plays: -1 both, 0 or 1 that voice alone (as
// xm2tarv-preview --solo), the other held silent at the same timing.
EMSCRIPTEN_KEEPALIVE void xm2tarv_set_solo(int voice) {
    solo_choice = voice == 0 ? voice_solo::voice0 : voice == 1 ? voice_solo::voice1 : voice_solo::both;
}

}  // extern "C"
