// The page's way into the converter: the same checks, conversion, source
// text, report, preview WAV, tape and snapshot, and song alone for a program,
// that the programs make, called from the page's worker. Everything the calls keep lives in one page_state;
// the calls are grouped by job, and emscripten exports each (KEEPALIVE), so
// that no list of them is kept anywhere else.
#include "convert/conversion.h"
#include "engine/disk.h"
#include "engine/engine.h"
#include "output/song_writer.h"
#include "preview/preview.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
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
// A warning place's channel word when the warning names a whole pattern.
constexpr std::uint32_t no_channel = 0xFFFFFFFFu;
// A mark's channel byte for a whole pattern, and its line word for a mark of the report's.
constexpr std::uint32_t no_channel_byte = 0xFFu;
constexpr std::uint32_t no_line = 0xFFFFFFFFu;
// The kind number of a converter warning's mark: after the report's kinds.
constexpr std::uint32_t warning_mark_kind = finding_kinds;
// The words of one mark: kind, song row, position << 16 | row, pattern << 8 | channel, line.
constexpr std::size_t mark_words = 5;

// Where the warning of one of the converter's lines points, as it names it.
struct line_place {
    bool named = false;
    std::uint32_t position = 0;
    std::uint32_t row = 0;
    std::uint32_t channel = no_channel;
};

// What the page asked for, kept from one module to the next.
struct page_choices {
    const machine_spec* machine = &default_machine();
    const speaker_spec* speaker = &default_speaker();
    voice_solo solo = voice_solo::both;
    program_options placement;  // xm2tarv-tap's --org and --loop
};

// The module on show and what was made of it, replaced by the next module.
struct page_song {
    bool taken = false;                   // a module was given
    module_image image;
    conversion converted;
    std::string messages;                 // the converter's lines, as xm2tarv prints them
    std::vector<line_place> lines;        // per line of `messages`: the place its warning names, if it names one
    std::vector<std::string> whats;       // what those warnings warn of, each once
    std::vector<std::int32_t> line_whats; // per line: its warning's in `whats`, or -1
    std::string source;                   // the .asm, with LF line ends as on Linux
    std::optional<preview_plan> plan;     // the plan the picture was drawn from, for the render to follow
    std::string report;                   // the preview's report, or its error
    int silence_line = -1;                // for a song the engine plays nothing of, the report's line that says why
    std::vector<std::uint32_t> marks;     // the picture's marks in song order, mark_words each
    std::vector<double> mark_seconds;     // each mark's time in the preview
    std::vector<std::int32_t> line_marks; // per line of `messages`: the mark of its warning, or -1
    std::vector<double> rows;             // the picture's rows: start in seconds, code 0, code 1
    std::vector<std::uint32_t> positions; // three words a played position: its first song row, its pattern, its rows
    double seconds = 0;                   // the preview's length
    std::vector<std::uint8_t> wav;
};

// The last file or text asked for, and why it was refused.
struct page_output {
    std::vector<std::uint8_t> bytes;
    std::string text;  // a name, or a list of facts
    std::string error;
};

// The modules of a music disk, as given one by one: each one's bytes and file name.
struct page_disk {
    std::vector<std::vector<std::uint8_t>> modules;
    std::vector<std::string> names;
    std::string output;  // the name of the disk's file
};

struct page_state {
    page_choices choices;
    page_song song;
    page_output output;
    page_disk disk;
};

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

// One warning of the converter that names a played place: its line, and
// where it points.
struct warning_mark {
    std::uint32_t line = 0;
    std::uint32_t song_row = 0;
    std::uint32_t position = 0;
    std::uint32_t row = 0;
    std::uint32_t pattern = 0;
    std::uint32_t channel = no_channel_byte;
};

// The converter's warnings that name a played place, in the order of their lines.
std::vector<warning_mark> warning_marks() {
    const page_song& song = page.song;
    std::vector<warning_mark> found;
    const std::size_t played = song.positions.size() / 3;
    for (std::size_t line = 0; line < song.lines.size(); ++line) {
        const line_place& named = song.lines[line];
        if (!named.named || named.position >= played) continue;
        const std::uint32_t* at = &song.positions[3 * named.position];
        found.push_back({static_cast<std::uint32_t>(line), at[0] + named.row, named.position, named.row, at[1],
                         named.channel == no_channel ? no_channel_byte : named.channel});
    }
    return found;
}

// Keeps the marks of `picture` (the report's places, in song order as the
// walk finds them) with the converter's warnings merged in: a warning of a
// note the report marks as out of range is that mark; each other is a mark
// of its own, before the report's places of its row. Each mark's time, and
// each line's mark, are found here once.
void keep_marks(const preview_picture& picture, const preview_plan& plan) {
    page_song& song = page.song;
    song.line_marks.assign(song.lines.size(), -1);
    // The report's notes out of range by song row and channel, for the warnings that name them.
    std::vector<std::pair<std::uint64_t, std::size_t>> out_of_range;
    for (std::size_t i = 0; i < picture.marks.size(); ++i) {
        const survey_mark& mark = picture.marks[i];
        if (mark.kind == finding_kind::out_of_range) {
            out_of_range.push_back({static_cast<std::uint64_t>(mark.place.song_row) << 8 | mark.place.channel, i});
        }
    }
    std::sort(out_of_range.begin(), out_of_range.end());
    std::vector<warning_mark> added;
    std::vector<std::pair<std::size_t, std::uint32_t>> named;  // a report's mark and the warning's line that names it
    for (const warning_mark& warning : warning_marks()) {
        const std::uint64_t key = static_cast<std::uint64_t>(warning.song_row) << 8 | warning.channel;
        const auto found = warning.channel == no_channel_byte ? out_of_range.end()
            : std::lower_bound(out_of_range.begin(), out_of_range.end(), std::make_pair(key, std::size_t{0}));
        if (found != out_of_range.end() && found->first == key) {
            named.push_back({found->second, warning.line});
        } else {
            added.push_back(warning);
        }
    }
    std::stable_sort(added.begin(), added.end(),
                     [](const warning_mark& a, const warning_mark& b) { return a.song_row < b.song_row; });
    std::sort(named.begin(), named.end());

    const std::size_t total = picture.marks.size() + added.size();
    const double end = static_cast<double>(plan.samples) / preview_sample_rate;
    // Rows dropped after the last whole step play no time: their marks stand at the end.
    const auto time_of_row = [&](std::size_t row) { return row < picture.row_seconds.size() ? picture.row_seconds[row] : end; };
    song.marks.clear();
    song.marks.reserve(mark_words * total);
    song.mark_seconds.clear();
    song.mark_seconds.reserve(total);
    std::size_t next_named = 0;
    for (std::size_t i = 0, next = 0; i + next < total;) {
        const std::int32_t index = static_cast<std::int32_t>(i + next);
        if (next < added.size() && (i >= picture.marks.size() || added[next].song_row <= picture.marks[i].place.song_row)) {
            const warning_mark& warning = added[next++];
            song.marks.insert(song.marks.end(), {warning_mark_kind, warning.song_row, warning.position << 16 | warning.row,
                                                 warning.pattern << 8 | warning.channel, warning.line});
            song.mark_seconds.push_back(time_of_row(warning.song_row));
            song.line_marks[warning.line] = index;
            continue;
        }
        const cell_place& at = picture.marks[i].place;
        song.marks.insert(song.marks.end(), {static_cast<std::uint32_t>(picture.marks[i].kind),
                                             static_cast<std::uint32_t>(at.song_row),
                                             static_cast<std::uint32_t>(at.position << 16 | at.row),
                                             static_cast<std::uint32_t>(at.pattern << 8 | at.channel), no_line});
        song.mark_seconds.push_back(time_of_row(at.song_row));
        for (; next_named < named.size() && named[next_named].first == i; ++next_named) {
            song.line_marks[named[next_named].second] = index;
        }
        ++i;
    }
}

// Keeps the report and the picture of `plan`: the marks, the rows (three
// numbers each), and the preview's length.
void keep_picture(const preview_plan& plan) {
    page_song& song = page.song;
    song.seconds = static_cast<double>(plan.samples) / preview_sample_rate;
    const preview_picture picture = picture_of(song.image, plan);
    song.report.clear();
    for (const std::string& line : picture.report) song.report += line;
    // report_lines' order: length, blocks, song data, the machine, the
    // speaker when there is one, then first among the findings the silence.
    const int before_findings = plan.summary.speaker_name.empty() ? 4 : 5;
    song.silence_line = picture.silent && picture.report.size() > static_cast<std::size_t>(before_findings)
                            ? before_findings
                            : -1;
    keep_marks(picture, plan);
    song.rows.clear();
    song.rows.reserve(3 * picture.row_seconds.size());
    for (std::size_t r = 0; r < picture.row_seconds.size() && r < picture.row_codes.size(); ++r) {
        song.rows.push_back(picture.row_seconds[r]);
        song.rows.push_back(picture.row_codes[r].code0);
        song.rows.push_back(picture.row_codes[r].code1);
    }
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

}  // namespace

// Hands the render's progress to the worker's script, which tells the page.
EM_JS(void, tell_render_progress, (double done, double total), {
    if (typeof self.onRenderProgress === 'function') self.onRenderProgress(done, total);
});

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

// The preview: the machine, speaker and voices it plays with, its picture
// drawn from the plan first, then the WAV.
extern "C" {

// Chooses the machine, the speaker and the voices (-1 both, 0 or 1 that
// voice alone, as xm2tarv-preview --solo) by the names --machine and
// --speaker take; 0 when both name one, else -1 and no change.
EMSCRIPTEN_KEEPALIVE int xm2tarv_choose(const char* machine_name, const char* speaker_name, int voice) {
    const machine_spec* machine = machine_named(machine_name);
    const speaker_spec* speaker = speaker_named(speaker_name);
    if (machine == nullptr || speaker == nullptr) return page_failure;
    page.choices.machine = machine;
    page.choices.speaker = speaker;
    page.choices.solo = voice == 0 ? voice_solo::voice0 : voice == 1 ? voice_solo::voice1 : voice_solo::both;
    return page_success;
}

// Plans the preview as chosen and keeps its report and picture, before any
// sample is made, so that the page can draw the song while the WAV renders;
// 0 when there will be one.
EMSCRIPTEN_KEEPALIVE int xm2tarv_picture() {
    if (!playable()) return page_failure;
    page.song.plan = plan_preview(page.song.converted.song, page_preview_samples, *page.choices.machine,
                                  *page.choices.speaker);
    keep_picture(*page.song.plan);
    return page_success;
}

// Renders the converted song's preview as chosen, and its report and its
// picture unless xm2tarv_picture has drawn them for it; 0 when there is a WAV.
EMSCRIPTEN_KEEPALIVE int xm2tarv_render() {
    if (!playable()) return page_failure;
    page_song& song = page.song;
    const page_choices& chosen = page.choices;
    const bool pictured = song.plan && song.plan->machine == chosen.machine && song.plan->speaker == chosen.speaker;
    preview_plan plan = pictured ? *song.plan : plan_preview(song.converted.song, page_preview_samples, *chosen.machine,
                                                             *chosen.speaker);
    plan.solo = chosen.solo;
    const double total = static_cast<double>(wav_header_size + 2 * plan.samples);
    song.wav.clear();
    song.wav.reserve(static_cast<std::size_t>(wav_header_size + 2 * plan.samples));
    std::uint64_t next_progress = 0;
    put_preview_wav(plan, [&](const std::uint8_t* bytes, std::size_t size) {
        song.wav.insert(song.wav.end(), bytes, bytes + size);
        if (song.wav.size() >= next_progress) {
            tell_render_progress(static_cast<double>(song.wav.size()), total);
            next_progress = song.wav.size() + progress_every_bytes;
        }
        return true;
    });
    if (!pictured) keep_picture(plan);
    return page_success;
}

// The preview's report, or why there is none.
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_report() { return page.song.report.c_str(); }
// The report's line that says why the engine plays nothing of the song, or -1.
EMSCRIPTEN_KEEPALIVE int xm2tarv_silence_line() { return page.song.silence_line; }
// The preview's length in seconds, once planned.
EMSCRIPTEN_KEEPALIVE double xm2tarv_preview_seconds() { return page.song.seconds; }
// The picture's marks in song order, five words each: the kind (the
// report's kinds, then one more for a converter's warning), the song row,
// the order position << 16 | the row, the pattern << 8 | the channel (#FF
// for a whole pattern), and the converter's line of a warning's mark
// (#FFFFFFFF for the report's).
EMSCRIPTEN_KEEPALIVE const std::uint32_t* xm2tarv_marks() { return page.song.marks.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_mark_count() { return page.song.marks.size() / mark_words; }
// Each mark's time in seconds of the preview.
EMSCRIPTEN_KEEPALIVE const double* xm2tarv_mark_seconds() { return page.song.mark_seconds.data(); }
// Per line of the converter's messages, the mark its warning goes to, or -1.
EMSCRIPTEN_KEEPALIVE const std::int32_t* xm2tarv_line_marks() { return page.song.line_marks.data(); }
EMSCRIPTEN_KEEPALIVE const double* xm2tarv_rows() { return page.song.rows.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_rows_count() { return page.song.rows.size() / 3; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* xm2tarv_wav() { return page.song.wav.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_wav_size() { return page.song.wav.size(); }

}  // extern "C"

// The machine files: xm2tarv-tap's tape and snapshot, with its --org and --loop.
extern "C" {

// Reads `org` as xm2tarv-tap reads --org for a machine file ("": not given)
// and sets it, with `loop` (not 0: the song plays over and over until a key); 0 when the
// converted song, or any song before one, fits there, or -1 with the
// program's error line as the output's error.
EMSCRIPTEN_KEEPALIVE int xm2tarv_place_program(const char* org, int loop) {
    page.output.error.clear();
    const tap_options_read read = read_tap_options(tap_output::tape, std::nullopt, given(org));
    if (read.error) return refuse_output(*read.error);
    page.choices.placement.address = read.address;
    page.choices.placement.loop = loop != 0;
    if (!has_song()) return page_success;
    const std::vector<std::uint8_t> song_data = assemble_song_data(page.song.converted.song);
    if (!build_machine_program(song_data, page.choices.placement)) {
        return refuse_output(placement_error(song_data.size(), song_tempo_word(song_data)));
    }
    return page_success;
}

// The tape (kind 0) or the snapshot (1) of the chosen machine (a .sna for
// the 48K, else a .z80 naming the machine) of the converted song, as
// xm2tarv-tap writes it for a module named `input`, placed as
// xm2tarv_place_program last asked, as the output; 0 when there is one.
EMSCRIPTEN_KEEPALIVE int xm2tarv_make_machine_file(int kind, const char* input) {
    page.output.bytes.clear();
    if (!playable()) return page_failure;
    const std::optional<machine_program> program =
        build_machine_program(assemble_song_data(page.song.converted.song), page.choices.placement);
    if (!program) return page_failure;
    const machine_spec& machine = *page.choices.machine;
    const machine_file_kind file = kind == 0 ? machine_file_kind::tape
        : machine.snapshot == snapshot_kind::sna ? machine_file_kind::snapshot : machine_file_kind::z80_snapshot;
    return keep_output(machine_file_output(file, *program, input, machine));
}

}  // extern "C"

// The song alone for a program of one's own, as xm2tarv-tap writes it: its
// source under a label, its C header, its bytes at an address, and the
// player placed for a C program. Which options each takes, where it may lie
// and its refusals are the output kinds' table's and the placement rule's.
namespace {

// The output's text or bytes for an output of `kind`, or xm2tarv-tap's
// refusal, with `label` and `org` (each nothing when not given).
int make_song_file(tap_output kind, const std::optional<std::string>& label, const std::optional<std::string>& org) {
    const tap_options_read read = read_tap_options(kind, label, org);
    if (read.error) return refuse_output(*read.error);
    if (!has_song()) return page_failure;
    const converted_song& song = page.song.converted.song;
    if (kind == tap_output::source) {
        const std::string text = format_song_source(song, label ? song_labels_named(*label) : song_labels{});
        return keep_output(std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    song_alone made = song_alone_output(kind, assemble_song_data(song), label ? *label : song_labels{}.song, read.address);
    if (made.error) return refuse_output(*made.error);
    return keep_output(std::move(made.bytes));
}

}  // namespace

extern "C" {

// The converted song as xm2tarv-tap writes it into an output of
// `extension` (a kind of xm2tarv_outputs' that is no machine file) with --label `label` and --org
// `org` ("" for either not given), as the output; 0 when there is one, or
// -1 with the program's error line as the output's error (none when there
// is no song).
EMSCRIPTEN_KEEPALIVE int xm2tarv_make_song_file(const char* extension, const char* label, const char* org) {
    page.output.bytes.clear();
    page.output.error.clear();
    const std::optional<tap_output> kind = tap_output_for(std::string("song.") + extension);
    if (!kind || tap_output_of(*kind).machine_file) return page_failure;
    return make_song_file(*kind, given(label), given(org));
}

}  // extern "C"

// The music disk of several modules, as xm2tarv-tap --menu makes it: each
// module converted with its lines after its name, their songs laid out with
// the menu, the player and its tables, refused where the program refuses.
namespace {

// The disk of the modules given, the lines printed on the way as the output's text.
int make_disk(const disk_request& request, const std::string& output) {
    std::string lines;
    const message_sink sink{[&lines](const std::string& line) { lines += line; }};
    const disk_module_load load = [](std::size_t index, const message_sink& own) {
        const std::vector<std::uint8_t>& bytes = page.disk.modules[index];
        loaded_conversion loaded;
        loaded.image = make_module_image(bytes.data(), bytes.size());
        conversion converted = convert_module(loaded.image, own);
        loaded.error = std::move(converted.error);
        loaded.song = std::move(converted.song);
        return loaded;
    };
    disk_file_made made = make_disk_file(request, load, song_length_on, sink);
    page.output.text = std::move(lines);
    if (made.error) return refuse_output(*made.error);
    page.output.text += disk_written_line(made, output);
    return keep_output(std::move(made.bytes));
}

}  // namespace

extern "C" {

// Forgets the disk's modules, for a new list.
EMSCRIPTEN_KEEPALIVE void xm2tarv_disk_clear() {
    page.disk.modules.clear();
    page.disk.names.clear();
}

// Adds the `size` bytes at `bytes`, the module named `name`, as the disk's next song.
EMSCRIPTEN_KEEPALIVE void xm2tarv_disk_add(const std::uint8_t* bytes, std::size_t size, const char* name) {
    page.disk.modules.emplace_back(bytes, bytes + size);
    page.disk.names.emplace_back(name);
}

// The extensions of the disk's files, a line each (tap, sna, z80): the machine files of the output kinds' table.
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_disk_kinds() {
    page.output.text.clear();
    for (const tap_output_spec* row = tap_outputs_begin(); row != tap_outputs_end(); ++row) {
        if (row->machine_file) page.output.text += std::string(row->extension) + "\n";
    }
    return page.output.text.c_str();
}

// The disk of the modules added, titled `title` (the first module's name
// when ""), for the machine named `machine_name`, as a file of `extension`
// ("tap", "sna" or "z80") named after the title, each song over and over
// when `loop` is not 0, as the output, the lines on the way (and the last,
// which says where the songs lie) as its text; 0 when there is one, or -1
// with the program's error line as the output's error.
EMSCRIPTEN_KEEPALIVE int xm2tarv_make_disk(const char* title, const char* machine_name, const char* extension, int loop) {
    page.output = page_output{};
    disk_request request;
    request.names = page.disk.names;
    request.title = *title != '\0' || request.names.empty() ? std::string(title) : tape_name_for(request.names[0]);
    request.loop = loop != 0;
    request.machine = machine_named(machine_name);
    page.disk.output = request.title + "-disk." + extension;
    const std::optional<machine_file_kind> kind = machine_file_kind_for(page.disk.output);
    if (request.machine == nullptr || !kind) return page_failure;
    request.kind = *kind;
    return make_disk(request, page.disk.output);
}

// The name of the disk's file last made: its title, "-disk" and its extension.
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_disk_name() { return page.disk.output.c_str(); }

}  // extern "C"
