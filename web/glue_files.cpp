// The page's files of xm2tarv-tap: the tape and the snapshot with --org,
// --loop and --joystick, the song alone for a program of one's own, and the music disk.
#include "web/glue_state.h"

#include <emscripten/emscripten.h>

// The machine files: xm2tarv-tap's tape and snapshot, with its --org, --loop and --joystick.
extern "C" {

// Reads `org` as xm2tarv-tap reads --org for a machine file ("": not given)
// and sets it, with `loop` (not 0: the song plays over and over until a key)
// and `joystick` (not 0: a Kempston joystick stops it too); 0 when the
// converted song, or any song before one, fits there, or -1 with the
// program's error line as the output's error.
EMSCRIPTEN_KEEPALIVE int xm2tarv_place_program(const char* org, int loop, int joystick) {
    page.output.error.clear();
    const tap_options_read read = read_tap_options(tap_output::tape, std::nullopt, given(org));
    if (read.error) return refuse_output(*read.error);
    page.choices.placement.address = read.address;
    page.choices.placement.loop = loop != 0;
    page.choices.placement.call = joystick != 0 ? player_call::joystick : player_call::play;
    if (!has_song()) return page_success;
    const std::vector<std::uint8_t> song_data = assemble_song_data(page.song.converted.song);
    if (!build_machine_program(song_data, page.choices.placement)) {
        return refuse_output(placement_error(song_data.size(), song_tempo_word(song_data), page.choices.placement.call));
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
// when `loop` is not 0, the Kempston joystick coming back to the menu too
// when `joystick` is not 0, as the output, the lines on the way (and the
// last, which says where the songs lie) as its text; 0 when there is one,
// or -1 with the program's error line as the output's error.
EMSCRIPTEN_KEEPALIVE int xm2tarv_make_disk(const char* title, const char* machine_name, const char* extension, int loop,
                                           int joystick) {
    page.output = page_output{};
    disk_request request;
    request.names = page.disk.names;
    request.title = *title != '\0' || request.names.empty() ? std::string(title) : tape_name_for(request.names[0]);
    request.loop = loop != 0;
    request.joystick = joystick != 0;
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
