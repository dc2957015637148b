// The page's way into the converter: the same checks, conversion, source
// text, report, preview WAV, tape and snapshot, song alone and music disk
// that the programs make, called from the page's worker. Everything the
// calls keep lives in one page_state (glue_state.h); the calls are grouped
// by job (here the last output, the facts and the module; the preview in
// glue_preview.cpp; xm2tarv-tap's files in glue_files.cpp), and emscripten
// exports each (KEEPALIVE), so that no list of them is kept anywhere else.
#include "web/glue_state.h"

#include <emscripten/emscripten.h>

page_state page;

bool has_song() { return page.song.taken && !page.song.converted.error; }

// The error for a song with no preview or machine file, kept as the report; nothing when it plays.
bool playable() {
    if (!has_song()) return false;
    if (const std::optional<run_error> unplayable = check_playable(page.song.converted.song)) {
        page.song.report = unplayable->message;
        return false;
    }
    return true;
}

// A C string from the page, or nothing for an option not given ("").
std::optional<std::string> given(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::string(text);
}

// Keeps `bytes` as the last output; page_success.
int keep_output(std::vector<std::uint8_t> bytes) {
    page.output.bytes = std::move(bytes);
    return page_success;
}

// Keeps `error` as why the last output was refused; page_failure.
int refuse_output(const run_error& error) {
    page.output.error = error.message;
    return page_failure;
}

namespace {

// The sink that keeps the converter's lines, each with the place its warning names.
message_sink keeping_sink() {
    auto pending = std::make_shared<std::optional<message_place>>();
    return message_sink{
        [pending](const std::string& line) {
            page_song& song = page.song;
            song.messages += line;
            const std::optional<message_place>& at = *pending;
            std::int32_t what = -1;
            if (at) {
                song.lines.push_back({true, static_cast<std::uint32_t>(at->position), static_cast<std::uint32_t>(at->row),
                                      at->channel ? static_cast<std::uint32_t>(*at->channel) : no_channel});
                const auto known = std::find(song.whats.begin(), song.whats.end(), at->what);
                what = static_cast<std::int32_t>(known - song.whats.begin());
                if (known == song.whats.end()) song.whats.emplace_back(at->what);
            } else {
                song.lines.push_back({});
            }
            song.line_whats.push_back(what);
            pending->reset();
        },
        [pending](const message_place& place) { *pending = place; }};
}

// Maps the converted module's played positions, three words each.
void map_positions() {
    page_song& song = page.song;
    song.positions.clear();
    const std::optional<song_header> header = read_song_header(song.image);
    if (!header) return;
    const song_patterns patterns = locate_song_patterns(song.image, *header);
    std::uint32_t first_row = 0;
    for (std::size_t position = 0; position < played_positions(*header); ++position) {
        const unsigned number = header->order_table[position];
        const std::uint32_t rows = patterns.by_number[number].row_count;
        song.positions.insert(song.positions.end(), {first_row, number, rows});
        first_row += rows;
    }
}

}  // namespace

// The last output, of any job: its bytes, a text, or why it was refused.
extern "C" {

EMSCRIPTEN_KEEPALIVE const std::uint8_t* xm2tarv_output() { return page.output.bytes.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_output_size() { return page.output.bytes.size(); }
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_output_text() { return page.output.text.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_output_error() { return page.output.error.c_str(); }

}  // extern "C"

// What the page draws and offers by, the same for every module.
extern "C" {

// The machines, one line each in the order offered: the name --machine
// takes, a tab, the title, a tab, the snapshot's extension.
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_machines() {
    page.output.text.clear();
    for (const std::string& name : machine_names()) {
        const machine_spec& machine = *machine_named(name);
        page.output.text += name + '\t' + machine.title + '\t' + snapshot_extension(machine) + '\n';
    }
    return page.output.text.c_str();
}

// The speakers, one line each in the order offered: the name --speaker
// takes, a tab, its title.
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_speakers() {
    page.output.text.clear();
    for (const std::string& name : speaker_names()) page.output.text += name + '\t' + speaker_named(name)->title + '\n';
    return page.output.text.c_str();
}

// The report's counted kinds, one line each in the order of survey marks'
// kinds: the label its line starts with, a tab, its marks' colour, a tab,
// what the page's key calls one mark.
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_findings() {
    page.output.text.clear();
    for (const finding_spec& finding : finding_rows) {
        page.output.text += std::string(finding.label) + '\t' + finding.mark_colour + '\t' + finding.mark_name + '\n';
    }
    return page.output.text.c_str();
}

// xm2tarv-tap's output kinds, as fact_tables outputs prints them: a line of
// the columns' names, then a line per kind (tap_output_table_tsv).
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_outputs() {
    page.output.text = tap_output_table_tsv();
    return page.output.text.c_str();
}

// Where xm2tarv-tap puts the code block unless --org says, as its lines write an address.
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_default_org() {
    page.output.text = hex_address(program_options{}.address);
    return page.output.text.c_str();
}

// The code channel 0 plays the hit with.
EMSCRIPTEN_KEEPALIVE int xm2tarv_hit_code() { return hit_marker; }

// The codes of XM notes 1 to 96 (C-0 to B-7), 0 where a note has none, as the output.
EMSCRIPTEN_KEEPALIVE int xm2tarv_note_codes() {
    const note_code_table table = build_note_codes();
    return keep_output(std::vector<std::uint8_t>(table.begin(), table.end()));
}

// The name an output of `input` gets by the converter's rule, with `extension`.
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_output_name(const char* input, const char* extension) {
    page.output.text = output_name_with(input, extension);
    return page.output.text.c_str();
}

}  // extern "C"

// The module: its conversion, the converter's lines with the places its
// warnings name, and its source.
extern "C" {

// Checks and converts the `size` bytes at `bytes`; 0 for a song, -1 for a rejected module.
EMSCRIPTEN_KEEPALIVE int xm2tarv_convert(const std::uint8_t* bytes, std::size_t size) {
    page.song = page_song{};
    page_song& song = page.song;
    song.taken = true;
    song.image = make_module_image(bytes, size);
    song.converted = convert_module(song.image, keeping_sink());
    if (song.converted.error) {
        song.messages += song.converted.error->message;
        song.lines.push_back({});
        song.line_whats.push_back(-1);
        return page_failure;
    }
    song.source = format_song_source(song.converted.song);
    map_positions();
    return page_success;
}

EMSCRIPTEN_KEEPALIVE const char* xm2tarv_messages() { return page.song.messages.c_str(); }
// The lines of the messages, the last one's end included.
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_line_count() { return page.song.lines.size(); }
// Per line, what its warning warns of, as an index into xm2tarv_warning_whats' lines, or -1.
EMSCRIPTEN_KEEPALIVE const std::int32_t* xm2tarv_line_whats() { return page.song.line_whats.data(); }
// What the module's warnings that name a place warn of ("Note out of range"), each ending in "\n".
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_warning_whats() {
    page.output.text.clear();
    for (const std::string& what : page.song.whats) page.output.text += what + '\n';
    return page.output.text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_source() { return page.song.source.c_str(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_source_size() { return page.song.source.size(); }
// Three words a played position: its first song row, its pattern, its rows.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* xm2tarv_position_map() { return page.song.positions.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_position_count() { return page.song.positions.size() / 3; }

}  // extern "C"
