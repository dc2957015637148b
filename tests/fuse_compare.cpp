// The check against Fuse, a Spectrum emulator that people outside this
// project hold to real machines: writes a check song, and compares the sound
// Fuse recorded of the player on a machine with the preview of that machine:
// where each row starts, each row's pitch, and the 50 Hz warble of a held
// note that the 48K's and the 128K's ULA gives.
//
//   fuse_compare write song.xm
//   fuse_compare compare song.xm fuse.wav MACHINE
//   fuse_compare seconds song.xm    (how long Fuse must record it)
#include "convert/conversion.h"
#include "preview/preview.h"
#include "tests/module_builder.h"
#include "xm/module_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace xm_builder;

namespace {

// A held note for the warble, then one voice at a time, a new note every
// row, over three octaves: rows of 3559 ticks (tempo 3, BPM 125), 11.4 s in all.
constexpr std::size_t held_rows = 16;
constexpr std::size_t check_rows = 184;

// The tolerances: a row's start, its pitch, the warble's swing.
constexpr double most_start_error_ms = 0.5;
constexpr double most_pitch_error = 0.0005;
constexpr double most_warble_error = 0.01;

std::vector<std::uint8_t> check_song() {
    module_spec song;
    song.channels = 2;
    song.tempo = 3;
    song.bpm = 125;
    song.orders = {0};
    song.patterns = {empty_pattern(check_rows, 2)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 9)));
    const int steps[] = {0, 4, 7, 12, 16, 19, 24, 28, 31, 33, 29, 26, 21, 17, 14, 9, 5, 2};
    for (std::size_t row = held_rows; row < check_rows; ++row) {
        const std::size_t voice = row % 2;
        const int semitones = steps[row % (sizeof steps / sizeof steps[0])] + static_cast<int>(row / 36);
        set_cell(song.patterns[0], row, voice, note_cell(static_cast<std::uint8_t>(xm_note(2, 0) + semitones)));
        set_cell(song.patterns[0], row, 1 - voice, key_off_cell());
    }
    return build_module(song);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The samples of a 16-bit mono WAV, from its "data" chunk.
std::vector<double> wav_samples(const std::vector<std::uint8_t>& wav) {
    std::vector<double> samples;
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::string id(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4);
        const std::size_t size = static_cast<std::size_t>(wav[at + 4]) | static_cast<std::size_t>(wav[at + 5]) << 8 |
                                 static_cast<std::size_t>(wav[at + 6]) << 16 | static_cast<std::size_t>(wav[at + 7]) << 24;
        at += 8;
        if (id == "data") {
            for (std::size_t i = at; i + 1 < at + size && i + 1 < wav.size(); i += 2) {
                samples.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
            }
            break;
        }
        at += size + (size & 1);
    }
    return samples;
}

// The signal through a moving average of five samples: Fuse's recording is
// band-limited by its own filters, the preview's edges are sharp; both then
// have the same slopes to find an edge or a crossing on.
std::vector<double> smoothed(const std::vector<double>& s) {
    std::vector<double> out(s.size(), 0.0);
    double sum = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        sum += s[i];
        if (i >= 5) sum -= s[i - 5];
        out[i] = sum / 5;
    }
    return out;
}

// The largest rise from one sample to the next.
double largest_rise(const std::vector<double>& s) {
    double top = 0;
    for (std::size_t i = 1; i < s.size(); ++i) top = std::fmax(top, s[i] - s[i - 1]);
    return top;
}

// The first sample in [from, to) that rises from the one before by more than
// `step`: an edge, where a voice goes high. -1 when there is none.
double first_rise(const std::vector<double>& s, double from, double to, double step) {
    for (auto i = static_cast<std::size_t>(std::fmax(1.0, from)); i < s.size() && static_cast<double>(i) < to; ++i) {
        if (s[i] - s[i - 1] > step) return static_cast<double>(i);
    }
    return -1;
}

// Where the signal rises through its mean in [from, to), between samples.
std::vector<double> rising_crossings(const std::vector<double>& s, double from, double to) {
    const auto begin = static_cast<std::size_t>(std::fmax(1.0, from));
    const auto end = static_cast<std::size_t>(std::fmin(to, static_cast<double>(s.size())));
    std::vector<double> crossings;
    if (end <= begin + 2) return crossings;
    double mean = 0;
    for (std::size_t i = begin; i < end; ++i) mean += s[i];
    mean /= static_cast<double>(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const double a = s[i - 1] - mean, b = s[i] - mean;
        if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
    }
    return crossings;
}

// How far the period swings over [from, to): its 95th and 5th percentiles
// against the median.
double warble(const std::vector<double>& s, double from, double to) {
    const std::vector<double> c = rising_crossings(s, from, to);
    std::vector<double> periods;
    for (std::size_t i = 1; i < c.size(); ++i) periods.push_back(c[i] - c[i - 1]);
    if (periods.size() < 20) return 0;
    std::sort(periods.begin(), periods.end());
    const double median = periods[periods.size() / 2];
    return (periods[periods.size() * 95 / 100] - periods[periods.size() * 5 / 100]) / median;
}

// The lag of `fuse` behind `preview` (samples, between samples) around
// preview sample `center`: the best normalised match of a window of
// 2 x `half` samples, searched `search` samples either side of `around`.
double local_lag(const std::vector<double>& preview, const std::vector<double>& fuse, double center, double half,
                 double around, double search) {
    const long from = static_cast<long>(center - half), to = static_cast<long>(center + half);
    if (from < 0 || to >= static_cast<long>(preview.size())) return around;
    const long low = static_cast<long>(around - search), high = static_cast<long>(around + search);
    std::vector<double> score;
    for (long lag = low; lag <= high; ++lag) {
        double sum = 0, a = 0, b = 0;
        for (long i = from; i < to; ++i) {
            const long j = i + lag;
            const double f = j >= 0 && j < static_cast<long>(fuse.size()) ? fuse[static_cast<std::size_t>(j)] : 0.0;
            const double p = preview[static_cast<std::size_t>(i)];
            sum += p * f;
            a += p * p;
            b += f * f;
        }
        score.push_back(a > 0 && b > 0 ? sum / std::sqrt(a * b) : -1.0);
    }
    const auto best = static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
    double lag = static_cast<double>(low) + static_cast<double>(best);
    if (best > 0 && best + 1 < score.size()) {
        // Between samples: the peak of the parabola through the three scores.
        const double l = score[best - 1], c = score[best], r = score[best + 1];
        const double bend = l - 2 * c + r;
        if (bend != 0) lag += 0.5 * (l - r) / bend;
    }
    return lag;
}

struct preview_of_song {
    std::vector<double> samples;
    std::vector<double> row_starts;  // samples from the first write
    std::vector<bool> new_note;      // a voice starts a note at the row's start
};

preview_of_song preview_on(const module_image& image, const converted_song& song, const machine_spec& machine) {
    preview_of_song result;
    const preview_plan plan = plan_preview(song, longest_preview_samples, machine);
    std::vector<std::uint8_t> wav;
    put_preview_wav(plan, [&wav](const std::uint8_t* bytes, std::size_t size) {
        wav.insert(wav.end(), bytes, bytes + size);
        return true;
    });
    result.samples = smoothed(wav_samples(wav));
    // Where the rows start and what they play, as the page's picture has them.
    const preview_picture picture = picture_of(image, plan);
    for (const double seconds : picture.row_seconds) result.row_starts.push_back(seconds * 44100);
    for (std::size_t r = 0; r < picture.row_codes.size(); ++r) {
        const engine_row codes = picture.row_codes[r];
        const engine_row before = r == 0 ? engine_row{} : picture.row_codes[r - 1];
        result.new_note.push_back((codes.code0 != before.code0 && codes.code0 != 0) ||
                                  (codes.code1 != before.code1 && codes.code1 != 0));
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

// The recording against the preview: first by the first edge, then by the
// best match of the sound's first 60 ms and the silence before it; false
// when either is silent.
bool align(const std::vector<double>& preview, const std::vector<double>& fuse, alignment& found) {
    const double p_first = first_rise(preview, 0, 1e12, largest_rise(preview) / 4);
    const double f_first = first_rise(fuse, 0, 1e12, largest_rise(fuse) / 4);
    if (f_first < 0 || p_first < 0) return false;
    found.first = p_first;
    found.lag = local_lag(preview, fuse, p_first + 50 * ms, 60 * ms, f_first - p_first, 5 * ms);
    return true;
}

// What the rows came to: their starts and their pitches against the preview's.
struct row_results {
    std::size_t starts = 0, late = 0, pitches = 0, off_pitch = 0;
    double worst_start = 0, worst_pitch = 0;
    double last_fuse = 0, last_preview = 0;  // the last measured start, in both
};

// Each row's start where a voice starts a note (where the sound around it
// lies in the recording), and each row's pitch (how far the recording drifts
// against the preview over the row), up to the recording's end.
row_results measure_rows(const preview_of_song& preview, const std::vector<double>& fuse, const alignment& at,
                         const char* machine) {
    row_results result;
    const std::size_t rows = preview.row_starts.size();
    double previous_lag = at.lag;
    for (std::size_t r = 0; r < rows; ++r) {
        const double start = at.first + preview.row_starts[r];
        const double row_length = (r + 1 < rows ? at.first + preview.row_starts[r + 1] : start + 5000) - start;
        if (start + row_length + at.lag + 10 * ms > static_cast<double>(fuse.size())) break;
        if (preview.new_note[r] && r != 0) {
            // Searched no further than a period of the highest note, so that a
            // note cannot match itself one period on; a start further off than
            // that shows as that far.
            const double lag = local_lag(preview.samples, fuse, start + 2 * ms, 5 * ms, previous_lag, 0.6 * ms);
            const double error_ms = std::fabs(lag - at.lag) / ms;
            ++result.starts;
            result.worst_start = std::fmax(result.worst_start, error_ms);
            if (error_ms > most_start_error_ms && result.late++ < 5) {
                std::printf("%s: row %zu starts %.2f ms from the preview's\n", machine, r, error_ms);
            }
            result.last_preview = preview.row_starts[r];
            result.last_fuse = preview.row_starts[r] + lag - at.lag;
            previous_lag = lag;
        }
        const double early = local_lag(preview.samples, fuse, start + 0.25 * row_length, 0.15 * row_length,
                                       previous_lag, 0.3 * ms);
        const double later = local_lag(preview.samples, fuse, start + 0.75 * row_length, 0.15 * row_length,
                                       previous_lag, 0.3 * ms);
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
    const double p_warble = warble(preview.samples, at.first + from, at.first + to);
    const double f_warble = warble(fuse, at.first + at.lag + from, at.first + at.lag + to);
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

int compare(const std::string& module_path, const std::string& wav_path, const std::string& machine_name) {
    const machine_spec* machine = machine_named(machine_name);
    if (machine == nullptr || machine->kind == machine_kind::ideal) {
        std::printf("no such machine: %s\n", machine_name.c_str());
        return 2;
    }
    loaded_song song;
    if (!load_song(module_path, song)) return 1;
    const preview_of_song preview = preview_on(song.image, song.converted.song, *machine);
    const std::vector<double> fuse = smoothed(wav_samples(read_file(wav_path)));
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
    if (args.size() == 2 && args[0] == "write") return write_file(args[1], check_song()) ? 0 : 1;
    if (args.size() == 4 && args[0] == "compare") return compare(args[1], args[2], args[3]);
    if (args.size() == 2 && args[0] == "seconds") return print_seconds(args[1]);
    std::fprintf(stderr, "Usage: fuse_compare write song.xm | compare song.xm fuse.wav MACHINE | seconds song.xm\n");
    return 2;
}
