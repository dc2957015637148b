// What the page's glue keeps between its calls, and the helpers its jobs
// share: one page_state (the choices asked for, the module on show and
// what was made of it, the last output, a disk's modules). The calls are
// in glue.cpp, glue_preview.cpp and glue_files.cpp, by job.
#pragma once

#include "convert/conversion.h"
#include "engine/disk.h"
#include "engine/engine.h"
#include "output/song_writer.h"
#include "preview/preview.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    player_call call = player_call::play;  // the preview's timing: as xm2tarv-preview --joystick, or not
    program_options placement;  // xm2tarv-tap's --org, --loop and --joystick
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

extern page_state page;

// True when a module was given and converted.
bool has_song();
// The error for a song with no preview or machine file, kept as the report; false then.
bool playable();
// A C string from the page, or nothing for an option not given ("").
std::optional<std::string> given(const char* text);
// Keeps `bytes` as the last output; page_success.
int keep_output(std::vector<std::uint8_t> bytes);
// Keeps `error` as why the last output was refused; page_failure.
int refuse_output(const run_error& error);
// Keeps the report and the picture of `plan`: the marks, the rows, and the preview's length.
void keep_picture(const preview_plan& plan);
