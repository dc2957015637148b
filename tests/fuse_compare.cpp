// The check against Fuse, a Spectrum emulator: writes a short song, and
// compares the sound Fuse recorded of the player with the preview's, row by
// row: each row's pitch, and the rows' length.
//
// On a 48K Spectrum the ULA holds the Z80 up on each write to port #FE while
// it draws the screen, so the machine plays a few per cent slower than 59
// T-states a tick. The check allows that slowing (up to 5%), measured as the
// rows' length, and asks that every row's pitch be slowed as much, within 1.5%.
//
//   fuse_compare write song.xm
//   fuse_compare compare song.xm fuse.wav
#include "convert/conversion.h"
#include "preview/preview.h"
#include "tests/module_builder.h"
#include "xm/module_reader.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace xm_builder;

namespace {

constexpr std::size_t check_rows = 48;

// One voice at a time, a new note every row, over three octaves: rows of
// 3559 ticks (tempo 3, BPM 125).
std::vector<std::uint8_t> check_song() {
    module_spec song;
    song.channels = 2;
    song.tempo = 3;
    song.bpm = 125;
    song.orders = {0};
    song.patterns = {empty_pattern(check_rows, 2)};
    const int steps[] = {0, 4, 7, 12, 16, 19, 24, 28, 31, 33, 29, 26, 21, 17, 14, 9, 5, 2};
    for (std::size_t row = 0; row < check_rows; ++row) {
        const std::size_t voice = row % 2;
        const int semitones = steps[row % (sizeof steps / sizeof steps[0])] + static_cast<int>(row / 18);
        set_cell(song.patterns[0], row, voice,
                 note_cell(static_cast<std::uint8_t>(xm_note(2, 0) + semitones)));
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

// The first and last samples that differ from the one before by more than a
// little: where the sound starts and stops.
std::pair<std::size_t, std::size_t> sounding(const std::vector<double>& s) {
    double top = 0;
    for (std::size_t i = 1; i < s.size(); ++i) top = std::fmax(top, std::fabs(s[i] - s[i - 1]));
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (std::fabs(s[i] - s[i - 1]) > top / 4) {
            if (first == 0) first = i;
            last = i;
        }
    }
    return {first, last};
}

// The period, in samples, at which the stretch best matches itself.
double period_of(const std::vector<double>& s, double from, double length) {
    const auto begin = static_cast<std::size_t>(from);
    const auto count = static_cast<std::size_t>(length);
    std::vector<double> x(s.begin() + static_cast<long>(begin), s.begin() + static_cast<long>(begin + count));
    double mean = 0;
    for (const double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    for (double& v : x) v -= mean;
    std::vector<double> score(count / 2, 0.0);
    for (std::size_t lag = 8; lag < count / 2; ++lag) {
        double sum = 0, a = 0, b = 0;
        for (std::size_t i = 0; i + lag < count; ++i) {
            sum += x[i] * x[i + lag];
            a += x[i] * x[i];
            b += x[i + lag] * x[i + lag];
        }
        score[lag] = a > 0 && b > 0 ? sum / std::sqrt(a * b) : 0;
    }
    // The first lag that comes close to the best is the period, not a multiple of it.
    double best = 0;
    for (const double v : score) best = std::fmax(best, v);
    for (std::size_t lag = 9; lag + 1 < score.size(); ++lag) {
        if (score[lag] >= 0.9 * best && score[lag] >= score[lag - 1] && score[lag] >= score[lag + 1]) {
            // Between samples: the peak of the parabola through the three scores.
            const double l = score[lag - 1], c = score[lag], r = score[lag + 1];
            const double bend = l - 2 * c + r;
            return static_cast<double>(lag) + (bend != 0 ? 0.5 * (l - r) / bend : 0.0);
        }
    }
    return 0;
}

int compare(const std::string& module_path, const std::string& wav_path) {
    const std::vector<std::uint8_t> module = read_file(module_path);
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    if (converted.error) {
        std::printf("%s", converted.error->message.c_str());
        return 1;
    }
    const preview_plan plan = plan_preview(converted.song);
    std::vector<std::uint8_t> preview_wav;
    put_preview_wav(plan, [&preview_wav](const std::uint8_t* bytes, std::size_t size) {
        preview_wav.insert(preview_wav.end(), bytes, bytes + size);
        return true;
    });
    const std::vector<double> preview = wav_samples(preview_wav);
    const std::vector<double> fuse = wav_samples(read_file(wav_path));
    const auto [p_first, p_last] = sounding(preview);
    const auto [f_first, f_last] = sounding(fuse);
    if (f_last <= f_first) {
        std::printf("Fuse recorded no sound\n");
        return 1;
    }
    // The rows' length in Fuse against the preview's: the whole song's span.
    const double stretch = static_cast<double>(f_last - f_first) / static_cast<double>(p_last - p_first);
    const double row = static_cast<double>(plan.summary.row_ticks) * 59 * 44100 / 3500000;
    std::printf("rows: %.2f samples in the preview, %.2f in Fuse (x %.4f)\n", row, row * stretch, stretch);
    int bad = 0;
    double worst = 0;
    const std::size_t rows = plan.summary.played_steps * 8;
    for (std::size_t r = 0; r < rows; ++r) {
        const double p = period_of(preview, static_cast<double>(p_first) + (static_cast<double>(r) + 0.2) * row, 0.6 * row);
        const double f = period_of(fuse, static_cast<double>(f_first) + (static_cast<double>(r) + 0.2) * row * stretch,
                                   0.6 * row);
        const double ratio = p > 0 ? f / p : 0;
        worst = std::fmax(worst, std::fabs(ratio / stretch - 1));
        const bool ok = std::fabs(ratio / stretch - 1) < 0.015;
        if (!ok) ++bad;
        std::printf("row %2zu: %7.1f Hz in the preview, %7.1f Hz in Fuse (x %.4f)%s\n", r, p > 0 ? 44100 / p : 0,
                    f > 0 ? 44100 / f : 0, ratio, ok ? "" : "  <- differs");
    }
    const bool lengths_ok = stretch >= 0.995 && stretch < 1.05;
    std::printf("%d of %zu rows differ from the rows' slowing by 1.5%% or more (worst %.2f%%); the rows' length %s\n",
                bad, rows, 100 * worst, lengths_ok ? "is within 5% of the preview's" : "differs by more");
    return bad == 0 && lengths_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "write") return write_file(args[1], check_song()) ? 0 : 1;
    if (args.size() == 3 && args[0] == "compare") return compare(args[1], args[2]);
    std::fprintf(stderr, "Usage: fuse_compare write song.xm | compare song.xm fuse.wav\n");
    return 2;
}
