// The check against Fuse, a Spectrum emulator that people outside this
// project hold to real machines: writes the songs it plays, tells how long a
// song lasts on a machine, and compares the sound Fuse recorded of the
// player on a machine with the preview's WAV of that machine. It measures
// where there is sound to measure: each row's start from the preview's first
// edge in it, the pitch of each row that holds a tone long enough, each hit's
// burst, the silence of each silent row, a held note's warble, and the
// 1/3-octave band levels of each 5 s; of a song the engine plays nothing
// of, that the recording is silent too. A recording that stops before the
// song's end is judged on the rows it holds.
//
//   fuse_compare songs                     (the names write takes, in the order CI plays them)
//   fuse_compare write NAME song.xm        (NAME: check, gaps, slow or long)
//   fuse_compare seconds song.xm           (how long Fuse must record it)
//   fuse_compare sound-freq                (the rate Fuse records its unfiltered speaker at)
//   fuse_compare compare song.xm MACHINE preview.wav fuse.wav [SPEAKER] [--joystick]
//                                          (--joystick: as xm2tarv-tap --joystick calls the player)
//                                          (SPEAKER: Fuse's recording through that speaker's coupling first)
#include "convert/conversion.h"
#include "preview/preview.h"
#include "tests/fuse_rows.h"
#include "tests/fuse_songs.h"
#include "builder/module_builder.h"
#include "tests/sound_measure.h"
#include "xm/module_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double ms = 44100.0 / 1000;

// The tolerances: a row's start and a hit's length (ms), a row's pitch (a
// fraction), a held note's warble (its swing, a fraction), a band's level (dB).
constexpr double most_start_error_ms = 0.05;
constexpr double most_hit_error_ms = 0.05;
constexpr double most_pitch_error = 0.0005;
constexpr double most_warble_error = 0.002;
// A recording Fuse made at 44100 Hz (its TV speaker) holds its own folding
// (below), which swings a held note's crossings by up to 0.25 % on a
// machine whose ticks are all alike: there the warble is held to 1 point.
constexpr double most_folded_warble_error = 0.01;
constexpr double most_band_error_db = 1.5;
// The bands compared, by their centres: from 20 Hz, below the lowest note
// the engine plays (A#1, 58 Hz), where a speaker's coupling shows after each
// hit, to the band of 11.3 to 14.3 kHz, so that all the sound up to 12 kHz
// is compared; down to 45 dB below each section's loudest band, section by
// section, as a listener hears a quiet passage beside a loud one.
constexpr double section_seconds = 5;
constexpr band_range bands{20, 12700, 45, 40};
// Fuse makes its sound with a band-limited step 12 samples wide in 64
// phases (Blip_Buffer's, sound/blipbuffer.c), which at 44100 Hz lets the
// ticks' 60 kHz and their harmonics fold into the band, with a held note's
// sidebands: on a machine whose ticks are all alike (the +2A/+3's, the
// Pentagon's) they stand as tones 40 to 50 dB below the note that the
// machine does not make (Blip_Buffer fed the player's writes as Fuse logs
// them makes them too; an exact render of the same writes does not), and
// swing its crossings by 0.2 to 0.3 %. At 8 x 44100 Hz the same step folds
// nothing below 20 kHz, so the check records Fuse's unfiltered speaker at
// that rate and brings it down. Fuse's TV speaker stays at 44100 Hz: its
// treble filter is set as a share of the rate. A movie keeps only the low 16
// bits of its rate, and so does the WAV fmfconv makes of it.
constexpr unsigned fuse_oversampling = 8;
constexpr std::uint32_t fuse_recording_rate = 44100 * fuse_oversampling;

// Failures printed of each kind.
constexpr std::size_t shown_failures = 5;

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The song as the preview plays it on one machine: its rows and the samples.
struct song_under_test {
    const machine_spec* machine = nullptr;
    std::vector<song_row> rows;
    bool silent = false;               // the engine plays nothing of the song
    double samples = 0;                // the preview's, without the lead-in
    std::vector<double> ideal_starts;  // the same rows in the engine's units, from the first write
};

// The preview's WAV starts at the song's first write; the check puts this
// much silence (the low level, 0) before it, so that the sound's onset is
// there to match, as it is in the recording.
constexpr double lead_in = 50 * ms;

// The rows, in samples of the preview after its lead-in.
std::vector<song_row> rows_of(const preview_picture& picture, double samples) {
    std::vector<song_row> rows;
    for (std::size_t r = 0; r < picture.row_seconds.size(); ++r) {
        song_row row;
        row.index = r;
        row.start = lead_in + picture.row_seconds[r] * 44100;
        row.end = lead_in + (r + 1 < picture.row_seconds.size() ? picture.row_seconds[r + 1] * 44100 : samples);
        row.codes = picture.row_codes[r];
        if (r > 0) row.before = picture.row_codes[r - 1];
        rows.push_back(row);
    }
    return rows;
}

// Reads and converts the module and plans its preview on `machine_name`; nothing, with a line, when it cannot.
std::optional<song_under_test> load_song(const std::string& module_path, const std::string& machine_name,
                                         player_call call = player_call::play) {
    const machine_spec* machine = machine_named(machine_name);
    if (machine == nullptr || machine->kind == machine_kind::ideal) {
        std::printf("no such machine: %s\n", machine_name.c_str());
        return std::nullopt;
    }
    const std::vector<std::uint8_t> module = read_file(module_path);
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    if (converted.error) {
        std::printf("%s\n", converted.error->message.c_str());
        return std::nullopt;
    }
    song_under_test song;
    song.machine = machine;
    const preview_plan plan = plan_preview(converted.song, longest_preview_samples, *machine, default_speaker(), call);
    song.samples = static_cast<double>(plan.samples);
    const preview_picture picture = picture_of(image, plan);
    song.silent = picture.silent;
    song.rows = rows_of(picture, song.samples);
    const preview_plan ideal = plan_preview(converted.song, longest_preview_samples, *machine_named("ideal"));
    for (const double seconds : picture_of(image, ideal).row_seconds) song.ideal_starts.push_back(seconds * 44100);
    return song;
}

// The recording against the preview: by the first edge of each, then by the
// best match of the sound's onset (its first 2 ms and the silence before:
// after more, a tone matches itself a period away nearly as well), then of
// its first 10 ms, searched no further than two samples from there.
std::optional<lag_match> align(const std::vector<double>& preview, const std::vector<double>& fuse, double p_step,
                               double f_step, const char* machine) {
    const double p_first = first_edge(preview, 0, 1e12, p_step), f_first = first_edge(fuse, 0, 1e12, f_step);
    if (p_first < 0 || f_first < 0) {
        std::printf("%s: %s no sound\n", machine, p_first < 0 ? "the preview has" : "Fuse recorded");
        return std::nullopt;
    }
    const lag_match onset = best_lag(preview, fuse, p_first - 5 * ms, p_first + 2 * ms, f_first - p_first, 5 * ms);
    const lag_match match = best_lag(preview, fuse, p_first - 5 * ms, p_first + 10 * ms, onset.lag, 2);
    if (match.score < 0.8) {
        std::printf("%s: the recording's first sound does not match the preview's (%.2f)\n", machine, match.score);
        return std::nullopt;
    }
    return match;
}

// A measure that fails only on its trouble.
constexpr double no_tolerance = 1e300;

// What one kind of measure came to over the song.
struct tally {
    const char* what;
    const char* unit;
    double scale;      // from the measure to the unit printed
    double tolerance;  // in the measure's own terms
    std::size_t count = 0, failures = 0;
    double worst = 0;
    std::size_t worst_row = 0;

    void take(const row_measure& m, const song_row& row, const char* machine) {
        if (!m.measured) return;
        ++count;
        if (m.value > worst) {
            worst = m.value;
            worst_row = row.index;
        }
        const bool fails = !m.trouble.empty() || m.value > tolerance;
        if (fails && failures++ < shown_failures) {
            if (tolerance == no_tolerance) {
                std::printf("%s: row %zu, %s: %s, %.2f %s\n", machine, row.index, what, m.trouble.c_str(),
                            m.value * scale, unit);
            } else {
                std::printf("%s: row %zu, %s: %.4f %s (at most %.4f)%s%s\n", machine, row.index, what,
                            m.value * scale, unit, tolerance * scale, m.trouble.empty() ? "" : "; ", m.trouble.c_str());
            }
        }
    }
    bool ok() const { return failures == 0; }
    void print(const char* machine) const {
        if (tolerance == no_tolerance) {
            std::printf("%s: %zu %s, %zu failing\n", machine, count, what, failures);
            return;
        }
        std::printf("%s: %zu %s, worst %.4f %s (row %zu), %zu over %.4f\n", machine, count, what, worst * scale, unit,
                    worst_row, failures, tolerance * scale);
    }
};

struct row_results {
    tally starts{"row starts", "ms", 1, most_start_error_ms};
    tally pitches{"rows' pitch", "%", 100, most_pitch_error};
    tally hits{"hits' burst length", "ms", 1, most_hit_error_ms};
    tally silences{"silent rows", "ms into the row", 1, no_tolerance};
    std::size_t unrecorded = 0;       // rows past the recording's end
    double last_start = -1;           // the last row start measured, from the first write, in the preview and in Fuse
    double last_fuse_start = -1;
    std::size_t last_row = 0;
};

// Every row, measured by what it plays.
// The row holding `aligned_at`, where the recording was aligned, tells nothing of its start.
row_results measure_rows(const recording_pair& pair, const song_under_test& song, double aligned_at) {
    row_results results;
    const char* name = song.machine->name;
    for (const song_row& row : song.rows) {
        if (row.end + pair.lag + 2 * ms > static_cast<double>(pair.fuse.size())) {
            ++results.unrecorded;
            continue;
        }
        const row_kind kind = kind_of(row.codes);
        if (kind == row_kind::silent) {
            results.silences.take(silence(pair, row), row, name);
            continue;
        }
        const row_measure start = row_start(pair, row);
        if (aligned_at < row.start - 1 * ms || aligned_at >= row.end) results.starts.take(start, row, name);
        const double at_lag = start.measured ? start.lag : pair.lag;
        if (start.measured) {
            results.last_start = row.start - lead_in;
            results.last_fuse_start = row.start - lead_in + start.lag - pair.lag;
            results.last_row = row.index;
        }
        if (kind == row_kind::hit) {
            if (start.measured) results.hits.take(hit_length(pair, row, start.lag), row, name);
        } else {
            results.pitches.take(row_pitch(pair, row, at_lag), row, name);
        }
    }
    return results;
}

// The band levels section by section (each 5 s of the song), down to 45 dB
// below each section's loudest, all against the one gain
// that brings them together; false when a band is further off than the
// tolerance. Every failing section and band is printed when FUSE_COMPARE_BANDS is set.
bool compare_bands(const std::vector<double>& preview, const std::vector<double>& fuse, double lag, double from,
                   double to, const char* machine) {
    const section_bands compared = compare_section_bands(preview, fuse, lag, from, to, section_seconds * 44100, bands);
    if (compared.bands.empty()) {
        std::printf("%s: no band holds sound\n", machine);
        return false;
    }
    const bool all = std::getenv("FUSE_COMPARE_BANDS") != nullptr;
    const band_difference* worst = &compared.bands.front();
    std::size_t over = 0;
    for (const band_difference& band : compared.bands) {
        if (std::fabs(band.error_db) > std::fabs(worst->error_db)) worst = &band;
        if (std::fabs(band.error_db) > most_band_error_db && (all || over < shown_failures)) {
            std::printf("%s: at %.0f s, the %.0f Hz band is %+.2f dB from Fuse's (at most %.1f)\n", machine,
                        (band.section_from - from) / 44100, band.centre_hz, band.error_db, most_band_error_db);
        }
        if (std::fabs(band.error_db) > most_band_error_db) ++over;
    }
    std::printf("%s: %zu bands in %zu sections of %.0f s (%zu too quiet to weigh), worst %+.2f dB at %.0f Hz at %.0f s, "
                "%zu over %.1f\n",
                machine, compared.bands.size(), compared.sections, section_seconds, compared.quiet_sections,
                worst->error_db, worst->centre_hz, (worst->section_from - from) / 44100, over, most_band_error_db);
    return over == 0;
}

// Runs of rows where one voice holds one note alone for 0.5 s or more, rows
// of 25 periods at least (so that the row starts' pauses stay below the
// percentiles), periods of 20 samples or more (so that the crossings have
// slopes to be found on): the warble of each in both, the largest
// difference; false when it is further off than the tolerance.
bool compare_warble(const std::vector<double>& preview, const std::vector<double>& fuse, double lag,
                    const song_under_test& song, double tick_samples, double tolerance) {
    const std::vector<song_row>& rows = song.rows;
    std::size_t runs = 0;
    double worst = 0, worst_p = 0, worst_f = 0;
    for (std::size_t first = 0; first < rows.size();) {
        const engine_row codes = rows[first].codes;
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1].codes.code0 == codes.code0 &&
               rows[last + 1].codes.code1 == codes.code1) {
            ++last;
        }
        const bool alone = kind_of(codes) == row_kind::tone && (codes.code0 == 0 || codes.code1 == 0);
        const double period = (codes.code0 != 0 ? codes.code0 : codes.code1) * tick_samples;
        const double from = rows[first].start + 10 * ms, to = rows[last].end - 10 * ms;
        const double row_length = rows[first].end - rows[first].start;
        if (alone && to - from >= 0.5 * 44100 && row_length >= 25 * period && period >= 20 &&
            to + lag < static_cast<double>(fuse.size())) {
            const double p = warble(preview, from, to), f = warble(fuse, from + lag, to + lag);
            ++runs;
            if (std::fabs(p - f) >= std::fabs(worst)) worst = p - f, worst_p = p, worst_f = f;
        }
        first = last + 1;
    }
    if (runs == 0) return true;
    std::printf("%s: %zu held notes' warble, worst %.2f%% in Fuse against %.2f%% in the preview (at most %.1f point)\n",
                song.machine->name, runs, 100 * worst_f, 100 * worst_p, 100 * tolerance);
    return std::fabs(worst) <= tolerance;
}

// What the recording's rows come to against the preview's and the ideal
// model's; false on a 48K whose rows are not some 3 % longer than the ideal
// model's (a model that left the ULA out).
bool compare_span(const row_results& results, const song_under_test& song) {
    if (results.last_start <= 0 || results.last_row >= song.ideal_starts.size()) return true;
    const double ratio = results.last_fuse_start / results.last_start;
    const double over_ideal = results.last_fuse_start / song.ideal_starts[results.last_row];
    std::printf("%s: Fuse's rows over the preview's: x %.5f; over the ideal model's: x %.4f\n", song.machine->name,
                ratio, over_ideal);
    return song.machine->kind != machine_kind::spectrum_48k || over_ideal >= 1.02;
}

// A song the engine plays nothing of: the recording must hold no edge of
// 1 % of full scale either.
int compare_silence(const std::vector<double>& fuse, const char* machine) {
    const double loudest = largest_edge(fuse);
    std::printf("%s: the engine plays nothing of the song; Fuse's largest edge is %.0f of 32768\n", machine, loudest);
    if (loudest < 328) return 0;
    std::printf("%s: differs from the preview\n", machine);
    return 1;
}

// Fuse's recording at 44100 Hz, brought down from fuse_recording_rate when
// it was made at that rate; nothing, with a line, at any other rate.
struct fuse_recording {
    std::vector<double> sound;
    bool folded = false;  // made at 44100 Hz, with Fuse's folding in it
};
std::optional<fuse_recording> fuse_at_44100(const std::vector<std::uint8_t>& wav, const char* machine) {
    const std::uint32_t rate = wav_rate(wav);
    if (rate == 44100) return fuse_recording{wav_samples(wav), true};
    if (rate == (fuse_recording_rate & 0xFFFF)) {
        return fuse_recording{down_to_44100(wav_samples(wav), fuse_oversampling), false};
    }
    std::printf("%s: Fuse's recording is at %u Hz, neither 44100 Hz nor %u Hz\n", machine, rate, fuse_recording_rate);
    return std::nullopt;
}

int compare(const std::string& module_path, const std::string& machine_name, const std::string& preview_path,
            const std::string& fuse_path, const speaker_spec* coupling, player_call call) {
    const std::optional<song_under_test> song = load_song(module_path, machine_name, call);
    if (!song) return 2;
    const char* name = song->machine->name;
    std::vector<double> preview_sound(static_cast<std::size_t>(lead_in), 0.0);
    const std::vector<double> preview_wav = wav_samples(read_file(preview_path));
    preview_sound.insert(preview_sound.end(), preview_wav.begin(), preview_wav.end());
    const std::optional<fuse_recording> recording = fuse_at_44100(read_file(fuse_path), name);
    if (!recording) return 2;
    std::vector<double> fuse_sound = recording->sound;
    if (coupling != nullptr) fuse_sound = through_coupling(fuse_sound, *coupling);
    const std::vector<double> preview = edge_signal(preview_sound), fuse = edge_signal(fuse_sound);
    const double p_step = largest_edge(preview) / 4, f_step = largest_edge(fuse) / 4;
    if (song->silent) return compare_silence(fuse, name);
    const std::optional<lag_match> aligned = align(preview, fuse, p_step, f_step, name);
    if (!aligned) return 1;
    const double tick_samples = static_cast<double>(t_states_per_tick) * preview_sample_rate / song->machine->clock_hz;
    const recording_pair pair{preview, fuse, p_step, f_step, aligned->lag, tick_samples};
    const double first = first_edge(preview, 0, 1e12, p_step);
    const row_results rows = measure_rows(pair, *song, first);
    const double first_write = aligned->lag + lead_in;
    std::printf("%s: the song's first write at %.3f s of the recording, %.1f s recorded from there; %zu rows\n", name,
                first_write / 44100, (static_cast<double>(fuse.size()) - first_write) / 44100, song->rows.size());
    for (const tally* t : {&rows.starts, &rows.pitches, &rows.hits, &rows.silences}) {
        if (t->count > 0) t->print(name);
    }
    bool ok = rows.starts.ok() && rows.pitches.ok() && rows.hits.ok() && rows.silences.ok();
    if (rows.starts.count == 0) {
        std::printf("%s: no row's start could be measured\n", name);
        ok = false;
    }
    // A recording shorter than the song is judged on the rows it holds.
    if (rows.unrecorded > 0) {
        std::printf("%s: %zu of %zu rows judged; the last %zu not recorded\n", name,
                    song->rows.size() - rows.unrecorded, song->rows.size(), rows.unrecorded);
    }
    const double end = std::fmin(lead_in + song->samples, static_cast<double>(fuse.size()) - aligned->lag);
    ok = compare_bands(preview_sound, fuse_sound, std::round(aligned->lag), first, end, name) && ok;
    const double warble_tolerance = recording->folded ? most_folded_warble_error : most_warble_error;
    ok = compare_warble(preview_sound, fuse_sound, aligned->lag, *song, tick_samples, warble_tolerance) && ok;
    ok = compare_span(rows, *song) && ok;
    if (!ok) std::printf("%s: differs from the preview\n", name);
    return ok ? 0 : 1;
}

// The whole seconds the song lasts on the slowest of the machines, rounded
// up: how long Fuse must record it.
int print_seconds(const std::string& module_path) {
    double longest = 0;
    for (const std::string& name : machine_names()) {
        if (machine_named(name)->kind == machine_kind::ideal) continue;
        const std::optional<song_under_test> song = load_song(module_path, name);
        if (!song) return 2;
        longest = std::fmax(longest, song->samples / 44100);
    }
    std::printf("%.0f\n", std::ceil(longest));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool joystick = args.size() > 5 && args[0] == "compare" && args.back() == "--joystick";
    if (joystick) args.pop_back();
    if (args.size() == 3 && args[0] == "write") {
        const std::vector<std::uint8_t> module = fuse_song(args[1]);
        if (module.empty()) {
            std::fprintf(stderr, "no such song: %s\n", args[1].c_str());
            return 2;
        }
        return xm_builder::write_file(args[2], module) ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "seconds") return print_seconds(args[1]);
    if (args.size() == 1 && args[0] == "songs") {
        for (const std::string& song : fuse_song_names()) std::printf("%s\n", song.c_str());
        return 0;
    }
    if (args.size() == 1 && args[0] == "sound-freq") {
        std::printf("%u\n", fuse_recording_rate);
        return 0;
    }
    if ((args.size() == 5 || args.size() == 6) && args[0] == "compare") {
        const speaker_spec* coupling = args.size() == 6 ? speaker_named(args[5]) : nullptr;
        if (args.size() == 6 && coupling == nullptr) {
            std::fprintf(stderr, "no such speaker: %s\n", args[5].c_str());
            return 2;
        }
        return compare(args[1], args[2], args[3], args[4], coupling, joystick ? player_call::joystick : player_call::play);
    }
    std::fprintf(stderr,
                 "Usage: fuse_compare songs | write NAME song.xm | seconds song.xm | sound-freq |"
                 " compare song.xm MACHINE preview.wav fuse.wav [SPEAKER] [--joystick]\n");
    return 2;
}
