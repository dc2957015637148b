// The preview: the song as the engine plays the data in the `.asm`, on a
// chosen machine or in the engine's own units, rendered to a WAV file, and a
// report of what the engine will not play.
#pragma once

#include "convert/conversion.h"
#include "preview/engine_model.h"
#include "preview/machine_model.h"
#include "machines/machines.h"
#include "preview/report.h"
#include "preview/speaker_render.h"
#include "preview/wav_writer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The engine's units or a machine's walk: what makes a plan's preview,
// picked once when it is planned.
struct preview_back_end;

// What the preview will render, worked out before any sample is made.
struct preview_plan {
    std::vector<std::uint8_t> song_data;  // the song's bytes as assembled
    preview_summary summary;
    std::uint64_t samples = 0;            // what the WAV holds, after any cut
    const machine_spec* machine = nullptr;
    const preview_back_end* back_end = nullptr;
    const speaker_spec* speaker = &default_speaker();  // what a machine's render hears it through
    voice_solo solo = voice_solo::both;   // set before the render: a voice alone, at the same timing
    player_call call = player_call::play; // how the machine files call the player: its timing on a machine
};

// Plans the preview of a converted song whose tempo word is at least 1 on
// `machine` (the ideal one: the engine's units); the preview stops after
// `max_samples` samples (whole minutes, for the report). On a real machine
// this times the whole song once, as the machine files' `call` plays it,
// and renders it through `speaker` (the engine's units have neither).
preview_plan plan_preview(const converted_song& song, std::uint64_t max_samples = longest_preview_samples,
                          const machine_spec& machine = default_machine(),
                          const speaker_spec& speaker = default_speaker(), player_call call = player_call::play);

// The whole song's length on `machine`, called as `call` says, as its
// report's first line gives it ("3:05.2"): what a music disk's menu shows.
std::string song_length_on(const converted_song& song, const machine_spec& machine,
                           player_call call = player_call::play);

// The planned preview as a whole WAV file, into `put`; false when `put` failed.
bool put_preview_wav(const preview_plan& plan, const byte_piece_sink& put);

// Writes the WAV's header again, now that its sizes are known; false when that failed.
using header_rewrite = std::function<bool(const std::array<std::uint8_t, wav_header_size>& header)>;

// Plans the preview as plan_preview does and writes its WAV into `put` in one
// walk of the song, where plan_preview and put_preview_wav take two: the
// header goes first with no sizes and again through `rewrite` at the end, so
// the output must be one that can go back to its start. `plan` is the plan
// the preview followed, for the report; `solo` its voices, `call` the
// player's call. False when a write failed.
bool put_preview_wav_once(const converted_song& song, std::uint64_t max_samples, const machine_spec& machine,
                          preview_plan& plan, const byte_piece_sink& put, const header_rewrite& rewrite,
                          const speaker_spec& speaker = default_speaker(), voice_solo solo = voice_solo::both,
                          player_call call = player_call::play);

// The report's lines for the converted module in `image` and its planned preview.
std::vector<std::string> preview_report(const module_image& image, const preview_plan& plan);

// The report and what a picture of the song draws, from the same survey:
// every counted place, each row's start in seconds on the plan's machine and
// its two codes. The picture stops where the preview does: its rows are every
// row the engine plays, or, when the preview is cut, only the rows that start
// before the cut (no row past it is timed), and its marks those in its rows
// or, uncut, after them.
struct preview_picture {
    std::vector<std::string> report;
    bool silent = false;              // the engine plays nothing of the song; the report's first finding says why
    std::vector<survey_mark> marks;
    std::vector<double> row_seconds;  // from the first write
    std::vector<engine_row> row_codes;  // as many as row_seconds
};
preview_picture picture_of(const module_image& image, const preview_plan& plan);
