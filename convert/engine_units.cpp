#include "convert/engine_units.h"

#include <cmath>

namespace {

// Octave 5 (divisor 1), C to B, in hertz; held in single precision on purpose,
// the codes depend on these exact values.
constexpr std::array<float, 12> semitone_hz = {2093.0f, 2217.4f, 2349.2f, 2489.0f,
                                               2637.0f, 2793.8f, 2960.0f, 3136.0f,
                                               3322.4f, 3520.0f, 3729.2f, 3951.0f};

// XM: a row lasts tempo * 2.5 / bpm seconds, so tempo * 2500 / bpm is the row
// in milliseconds; 1750 / 59 per millisecond turns that into double ticks.
constexpr double milliseconds_per_tempo_unit = 2500.0;
constexpr double double_ticks_per_millisecond = 29.661016949152543;

constexpr float octave_0_divisor = 32.0f;
constexpr float longest_code = 255.0f;

}  // namespace

double note_frequency(std::uint8_t note) {
    const unsigned index = note - 1u;
    float divisor = octave_0_divisor;
    for (unsigned octave = 0; octave < index / 12; ++octave) divisor = static_cast<float>(divisor * 0.5);
    return static_cast<double>(semitone_hz[index % 12]) / static_cast<double>(divisor);
}

note_code_table build_note_codes() {
    note_code_table table{};
    float divisor = octave_0_divisor;
    for (std::size_t octave = 0; octave < 8; ++octave) {
        for (std::size_t semitone = 0; semitone < 12; ++semitone) {
            const double hz = static_cast<double>(semitone_hz[semitone]) / static_cast<double>(divisor);
            float period = static_cast<float>(engine_rate / hz);
            if (period > longest_code) period = 0.0f;
            auto code = static_cast<std::uint8_t>(period);
            // E-4 comes out at 44.99; 44 would play as a hit, so it moves up one.
            if (code == hit_marker) code = hit_marker + 1;
            table[octave * 12 + semitone] = code;
        }
        divisor = static_cast<float>(divisor * 0.5);
    }
    return table;
}

std::int32_t compute_tempo_word(std::uint16_t tempo, std::uint16_t bpm, const message_sink& sink) {
    const double ticks = ((static_cast<double>(tempo) * milliseconds_per_tempo_unit) *
                          double_ticks_per_millisecond) /
                         static_cast<double>(bpm);
    // BPM 0 gives infinity (or NaN with tempo 0); like any value that does not
    // fit, it becomes the most negative word, which always warns.
    std::int32_t word = INT32_MIN;
    if (std::isfinite(ticks) && ticks < 2147483648.0 && ticks > -2147483649.0) {
        word = static_cast<std::int32_t>(ticks);
    }
    if (word < lowest_tempo_word || word > highest_tempo_word) {
        emit(sink, "Warning: Tempo or BPM is out of range\n");
    }
    return word;
}
