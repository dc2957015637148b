// The speaker's render: the one bit the player last wrote, from the walk of
// its writes (preview/machine_walk.h), as 16-bit samples at 44100 Hz through
// the DC-blocking coupling of the machine's sound output.
#pragma once

#include "preview/engine_model.h"
#include "preview/machine_model.h"

#include <cstdint>
#include <string>
#include <vector>

// The high-pass's corner on the line out: a first-order filter, as the
// coupling capacitor of a sound output into a line input, so that a WAV
// holds no offset and silence (the low level) settles at 0. It is a choice:
// no machine's service manual gives the output's own corner, so it is a line
// input's usual 20 Hz, and below it the line out falls away where Fuse's
// unfiltered speaker does not (the raw speaker has no coupling).
constexpr double dc_block_corner_hz = 20.0;

// What the speaker's render hears the machine through, as --speaker names it.
enum class speaker_kind {
    line,  // the band-limited level through the line out's coupling (dc_block_corner_hz)
    raw,   // the band-limited level, DC-coupled as Fuse's "Unfiltered": low is 0, high twice speaker_level
    tv,    // Fuse's default "TV speaker": its treble roll-off in each step, its bass cut
};
struct speaker_spec {
    speaker_kind kind = speaker_kind::line;
    const char* name = "";   // as --speaker takes it
    const char* title = "";  // for the report
};
// The speaker --speaker names, or nothing; "line" is the default.
const speaker_spec* speaker_named(const std::string& name);
const speaker_spec& default_speaker();
std::vector<std::string> speaker_names();
// The one-bit speaker swings from -this to +this before the high-pass (from
// 0 to twice this on the raw speaker): a full swing as large as two high
// voices of the ideal model.
constexpr int speaker_level = channel_level;

// Renders the song from its first write into `put` through `speaker`: the
// speaker's level, band-limited, then the high-pass; exactly `samples`
// samples. False when `put` failed.
bool render_machine_song(const machine_request& request, std::uint64_t samples, const sample_sink& put,
                         const speaker_spec& speaker = default_speaker());

// What a render that times the song as it goes comes to: the timing of what
// it walked (whole unless it reached the most samples asked for) and the
// samples it made.
struct machine_render {
    bool ok = true;          // false: `put` failed
    machine_timing timing;
    std::uint64_t samples = 0;
};

// Renders the song from its first write into `put` as render_machine_song
// does, for as long as it lasts but no more than `max_samples`, timing it on
// the way: one walk where a render and a timing take two.
machine_render render_and_time_machine_song(const machine_request& request, std::uint64_t max_samples,
                                            const sample_sink& put, const speaker_spec& speaker = default_speaker());

// A DC-coupled recording's 16-bit samples at 44100 Hz as `speaker`'s coupling
// passes them, by the render's own high-pass, settled in silence (0) before
// the first: Fuse's unfiltered speaker, or the raw one, as the line out hears it.
std::vector<double> through_coupling(const std::vector<double>& samples, const speaker_spec& speaker);
