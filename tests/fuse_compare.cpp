// The check against Fuse, a Spectrum emulator that people outside this
// project hold to real machines: writes the songs it plays, and compares the
// sound Fuse recorded of the player on a machine with the preview of that
// machine through the matching speaker: where each row starts, each row's
// pitch, the song's 1/3-octave band levels, and on the check song the 50 Hz
// warble of a held note that the 48K's and the 128K's ULA gives.
//
//   fuse_compare write check|silences|hits song.xm
//   fuse_compare compare song.xm fuse.wav MACHINE SPEAKER   (tv against Fuse's
//       default TV speaker, line against --speaker-type Unfiltered)
//   fuse_compare seconds song.xm    (how long Fuse must record it)
#include "convert/conversion.h"
#include "preview/preview.h"
#include "tests/fuse_signal.h"
#include "tests/fuse_songs.h"
#include "tests/module_builder.h"
#include "tests/spectrum.h"
#include "xm/module_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace xm_builder;
using namespace fuse_songs;
using namespace fuse_signal;

namespace {

// The tolerances: a row's start, its pitch, the warble's swing.
constexpr double most_start_error_ms = 0.5;
constexpr double most_pitch_error = 0.0005;
constexpr double most_warble_error = 0.01;

struct preview_of_song {
    std::vector<double> raw;         // the samples as written
    std::vector<double> samples;     // smoothed
    std::vector<double> row_starts;  // samples from the first write
    std::vector<bool> new_note;      // a voice starts a note at the row's start
    std::vector<bool> pitched;       // a voice holds a pitch through the row: no hit, not both silent
    std::vector<double> shortest;    // the shortest period sounding in the row, in samples (0: none)
};

// A code's period in samples on `machine`, or 0 for silence and the hit.
double period_samples(std::uint8_t code, bool channel0, const machine_spec& machine) {
    if (code == 0 || (channel0 && code == hit_marker)) return 0;
    return static_cast<double>(period_of_code(code)) * t_states_per_tick * 44100 / machine.clock_hz;
}

// Pitches above this (periods under 44100 / this samples) lie where the two
// speakers' own band limits differ and a period holds too few samples to
// match on: they are left out of the search's bound, and a row that sounds
// only such notes has no pitch to measure.
constexpr double highest_measured_hz = 8000;

preview_of_song preview_on(const module_image& image, const converted_song& song, const machine_spec& machine,
                           const speaker_spec& speaker = default_speaker()) {
    preview_of_song result;
    const preview_plan plan = plan_preview(song, longest_preview_samples, machine, speaker);
    std::vector<std::uint8_t> wav;
    put_preview_wav(plan, [&wav](const std::uint8_t* bytes, std::size_t size) {
        wav.insert(wav.end(), bytes, bytes + size);
        return true;
    });
    result.raw = wav_samples(wav);
    result.samples = smoothed(result.raw);
    // Where the rows start and what they play, as the page's picture has them.
    const preview_picture picture = picture_of(image, plan);
    for (const double seconds : picture.row_seconds) result.row_starts.push_back(seconds * 44100);
    for (std::size_t r = 0; r < picture.row_codes.size(); ++r) {
        const engine_row codes = picture.row_codes[r];
        const engine_row before = r == 0 ? engine_row{} : picture.row_codes[r - 1];
        result.new_note.push_back((codes.code0 != before.code0 && codes.code0 != 0) ||
                                  (codes.code1 != before.code1 && codes.code1 != 0));
        // Notes above the measured band are left out as if silent.
        const auto measured = [](double period) { return period >= 44100 / highest_measured_hz ? period : 0.0; };
        const double p0 = measured(period_samples(codes.code0, true, machine));
        const double p1 = measured(period_samples(codes.code1, false, machine));
        result.shortest.push_back(p0 == 0 ? p1 : p1 == 0 ? p0 : std::fmin(p0, p1));
        result.pitched.push_back(codes.code0 != hit_marker && (p0 != 0 || p1 != 0));
    }
    return result;
}

// A module read and converted as the programs do, or the reason it is not.
struct loaded_song {
    std::vector<std::uint8_t> bytes;
    module_image image;
    conversion converted;
};

bool load_song(const std::string& module_path, loaded_song& song) {
    song.bytes = read_file(module_path);
    song.image = make_module_image(song.bytes.data(), song.bytes.size());
    song.converted = convert_module(song.image, message_sink{});
    if (!song.converted.error) return true;
    std::printf("%s", song.converted.error->message.c_str());
    return false;
}

constexpr double ms = 44100.0 / 1000;

// Where the recording stands against the preview: the preview's first edge,
// and the lag that brings the recording onto it.
struct alignment {
    double first = 0;  // the preview's first rise, in samples
    double lag = 0;    // samples to add to a preview sample for the recording's
};

// The recording against the preview: by the first edge, then the best match
// about it; false when either is silent.
bool align(const std::vector<double>& preview, const std::vector<double>& fuse, alignment& found) {
    const double p_first = first_rise(preview, 0, 1e12, largest_rise(preview) / 4);
    const double f_first = first_rise(fuse, 0, 1e12, largest_rise(fuse) / 4);
    if (f_first < 0 || p_first < 0) return false;
    found.first = p_first;
    // The first edges agree to a sample or two; the match of the song's
    // first 60 ms and the silence before it, searched no further, settles
    // it between samples (further, a note would match itself a period on).
    found.lag = local_lag(preview, fuse, p_first + 50 * ms, 60 * ms, f_first - p_first, 0.1 * ms);
    return true;
}

// The 1/3-octave bands compared, up to 12 kHz.
const std::vector<double> band_centres = {100,  125,  160,  200,  250,  315,  400,  500,  630,  800,  1000,
                                          1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000};
// Bands this far below the loudest hold too little of the song to compare.
constexpr double band_floor_db = 50;
constexpr double most_band_error_db = 1.5;

// The song's sound, band by band: the recording's 1/3-octave levels against
// the preview's over the whole song, the two put level at their mean
// difference (Fuse's volume is its own); false when a band is off.
bool bands_hold(const std::vector<double>& preview, const std::vector<double>& fuse, const alignment& at,
                const char* machine) {
    const auto from = static_cast<std::size_t>(std::fmax(0.0, at.first));
    const auto fuse_from = static_cast<std::size_t>(std::fmax(0.0, at.first + at.lag));
    if (from >= preview.size() || fuse_from >= fuse.size()) return false;
    const std::size_t length = std::min(preview.size() - from, fuse.size() - fuse_from);
    const std::vector<double> p(preview.begin() + static_cast<long>(from), preview.begin() + static_cast<long>(from + length));
    const std::vector<double> f(fuse.begin() + static_cast<long>(fuse_from), fuse.begin() + static_cast<long>(fuse_from + length));
    const std::vector<double> p_levels = spectrum::third_octave_levels(p, band_centres);
    const std::vector<double> f_levels = spectrum::third_octave_levels(f, band_centres);
    const double loudest = *std::max_element(p_levels.begin(), p_levels.end());
    double offset = 0;
    std::size_t counted = 0;
    for (std::size_t b = 0; b < band_centres.size(); ++b) {
        if (p_levels[b] < loudest - band_floor_db) continue;
        offset += f_levels[b] - p_levels[b];
        ++counted;
    }
    if (counted == 0) return false;
    offset /= static_cast<double>(counted);
    double worst = 0, worst_hz = 0;
    for (std::size_t b = 0; b < band_centres.size(); ++b) {
        if (p_levels[b] < loudest - band_floor_db) continue;
        const double error = f_levels[b] - p_levels[b] - offset;
        if (std::fabs(error) > std::fabs(worst)) {
            worst = error;
            worst_hz = band_centres[b];
        }
    }
    std::printf("%s: %zu bands to 12 kHz, worst %+.2f dB at %.0f Hz\n", machine, counted, worst, worst_hz);
    return std::fabs(worst) <= most_band_error_db;
}

// What the rows came to: their starts and their pitches against the preview's.
struct row_results {
    std::size_t starts = 0, late = 0, pitches = 0, off_pitch = 0;
    double worst_start = 0, worst_pitch = 0;
    double last_fuse = 0, last_preview = 0;  // the last measured start, in both
};

// Each row's start where a voice starts a note (where the sound around it
// lies in the recording), and each row's pitch (how far the recording drifts
// against the preview over the row), up to the recording's end. Both are
// searched about the song's alignment, the model being exact, and under half
// a period of the notes about them either side, so that a held note cannot
// match itself a period on.
row_results measure_rows(const preview_of_song& preview, const std::vector<double>& fuse, const alignment& at,
                         const char* machine) {
    row_results result;
    const std::size_t rows = preview.row_starts.size();
    for (std::size_t r = 0; r < rows; ++r) {
        // The preview's samples start at its first write: a row's start is where it is there.
        const double start = preview.row_starts[r];
        const double row_length = (r + 1 < rows ? preview.row_starts[r + 1] : start + 5000) - start;
        if (start + row_length + at.lag + 10 * ms > static_cast<double>(fuse.size())) break;
        // Searched no further than under half the shortest period about the
        // start, so that a note cannot match itself a period on; a start
        // further off than that shows as that far.
        const double here = preview.shortest[r], before = preview.shortest[r - (r != 0)];
        const double around_start = here == 0 ? before : before == 0 ? here : std::fmin(here, before);
        const double start_search = std::fmin(0.6 * ms, around_start > 0 ? 0.45 * around_start : 0.6 * ms);
        if (preview.new_note[r] && r != 0 && start_search >= 1) {
            const double lag = local_lag(preview.samples, fuse, start + 2 * ms, 5 * ms, at.lag, start_search);
            const double error_ms = std::fabs(lag - at.lag) / ms;
            ++result.starts;
            result.worst_start = std::fmax(result.worst_start, error_ms);
            if (error_ms > most_start_error_ms && result.late++ < 5) {
                std::printf("%s: row %zu starts %.2f ms from the preview's\n", machine, r, error_ms);
            }
            result.last_preview = preview.row_starts[r];
            result.last_fuse = preview.row_starts[r] + lag - at.lag;
        }
        // A row's pitch where it has one: not a hit's noise, not silence, not
        // a row too short to hold two windows of a period or more.
        if (!preview.pitched[r] || row_length < 10 * ms || quiet(preview.raw, start, start + row_length)) continue;
        // The later window searched about the early one's lag, under half
        // the shortest period either side: the drift, not a period's jump.
        const double early = local_lag(preview.samples, fuse, start + 0.25 * row_length, 0.15 * row_length,
                                       at.lag, std::fmax(2.0, std::fmin(0.3 * ms, 0.45 * preview.shortest[r])));
        const double later = local_lag(preview.samples, fuse, start + 0.75 * row_length, 0.15 * row_length, early,
                                       std::fmax(2.0, std::fmin(0.3 * ms, 0.45 * preview.shortest[r])));
        const double error = std::fabs(later - early) / (0.5 * row_length);
        ++result.pitches;
        result.worst_pitch = std::fmax(result.worst_pitch, error);
        if (error > most_pitch_error && result.off_pitch++ < 5) {
            std::printf("%s: row %zu plays %.3f%% from the preview's pitch\n", machine, r, 100 * error);
        }
    }
    return result;
}

// The check song's own checks: the held note's warble in both, and what the
// ideal model would have made of the timing (a model that left the ULA out
// would show: the 48K is some 3% off the ideal one).
bool check_song_holds(const loaded_song& song, const preview_of_song& preview, const std::vector<double>& fuse,
                      const alignment& at, const row_results& rows, const machine_spec& machine) {
    const double from = preview.row_starts[1], to = preview.row_starts[held_rows - 1];
    const double p_warble = warble(preview.samples, from, to);
    const double f_warble = warble(fuse, at.lag + from, at.lag + to);
    std::printf("%s: the held note swings %.2f%% in Fuse, %.2f%% in the preview\n", machine.name, 100 * f_warble,
                100 * p_warble);
    bool ok = std::fabs(p_warble - f_warble) <= most_warble_error;
    if (rows.last_preview > 0) {
        const preview_of_song ideal = preview_on(song.image, song.converted.song, *machine_named("ideal"));
        const std::size_t last = preview.row_starts.size() - 1;
        const double ideal_span = ideal.row_starts[last] - ideal.row_starts[0];
        const double model_span = preview.row_starts[last] - preview.row_starts[0];
        const double ratio = rows.last_fuse / rows.last_preview;
        const double over_ideal = ratio * model_span / ideal_span;
        std::printf("%s: Fuse's rows over the preview's: x %.5f; over the ideal model's: x %.4f\n", machine.name,
                    ratio, over_ideal);
        if (machine.kind == machine_kind::spectrum_48k && over_ideal < 1.02) ok = false;
    }
    return ok;
}

int compare(const std::string& module_path, const std::string& wav_path, const std::string& machine_name,
            const std::string& speaker_name) {
    const machine_spec* machine = machine_named(machine_name);
    if (machine == nullptr || machine->kind == machine_kind::ideal) {
        std::printf("no such machine: %s\n", machine_name.c_str());
        return 2;
    }
    const speaker_spec* speaker = speaker_named(speaker_name);
    if (speaker == nullptr) {
        std::printf("no such speaker: %s\n", speaker_name.c_str());
        return 2;
    }
    loaded_song song;
    if (!load_song(module_path, song)) return 1;
    const preview_of_song preview = preview_on(song.image, song.converted.song, *machine, *speaker);
    const std::vector<double> fuse_raw = wav_samples(read_file(wav_path));
    const std::vector<double> fuse = smoothed(fuse_raw);
    alignment at;
    if (!align(preview.samples, fuse, at)) {
        std::printf("%s: Fuse recorded no sound\n", machine->name);
        return 1;
    }
    const double recorded_s = (static_cast<double>(fuse.size()) - at.lag) / 44100;
    const row_results rows = measure_rows(preview, fuse, at, machine->name);
    std::printf("%s: %.1f s recorded; %zu row starts, worst %.3f ms from the preview's; %zu rows' pitch, worst %.4f%%\n",
                machine->name, recorded_s, rows.starts, rows.worst_start, rows.pitches, 100 * rows.worst_pitch);
    // The recording must hold the whole song, or its last rows go unmeasured.
    const double song_s = static_cast<double>(preview.samples.size()) / 44100;
    if (recorded_s < song_s) std::printf("%s: Fuse recorded %.1f s of a %.1f s song\n", machine->name, recorded_s, song_s);
    bool ok = rows.late == 0 && rows.off_pitch == 0 && rows.starts > 0 && rows.pitches > 0 && recorded_s >= song_s;
    ok = bands_hold(preview.raw, fuse_raw, at, machine->name) && ok;
    if (module_path.find("check") != std::string::npos) {
        ok = check_song_holds(song, preview, fuse, at, rows, *machine) && ok;
    }
    if (!ok) std::printf("%s: differs from the preview\n", machine->name);
    return ok ? 0 : 1;
}

// The whole seconds the song lasts on the slowest of the machines, rounded
// up: how long Fuse must record it.
int print_seconds(const std::string& module_path) {
    loaded_song song;
    if (!load_song(module_path, song)) return 1;
    double longest = 0;
    for (const std::string& name : machine_names()) {
        const preview_plan plan = plan_preview(song.converted.song, longest_preview_samples, *machine_named(name));
        longest = std::fmax(longest, static_cast<double>(plan.samples) / preview_sample_rate);
    }
    std::printf("%.0f\n", std::ceil(longest));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "write") {
        const std::vector<std::uint8_t> song = args[1] == "check"      ? check_song()
                                               : args[1] == "silences" ? silences_song()
                                               : args[1] == "hits"     ? hits_song()
                                                                       : std::vector<std::uint8_t>{};
        return !song.empty() && write_file(args[2], song) ? 0 : 2;
    }
    if (args.size() == 5 && args[0] == "compare") return compare(args[1], args[2], args[3], args[4]);
    if (args.size() == 2 && args[0] == "seconds") return print_seconds(args[1]);
    std::fprintf(stderr, "Usage: fuse_compare write check|silences|hits song.xm | compare song.xm fuse.wav MACHINE SPEAKER | seconds song.xm\n");
    return 2;
}
