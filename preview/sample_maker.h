// The samples made from the differences the band-limited steps have
// finished (preview/step_synthesis.h): the speaker's coupling, a
// first-order high-pass in 16.16 fixed point so that every build and the
// page give the same bytes, then the rounding and the clip, a piece at a
// time into the sink. Internal to the speaker's render
// (preview/speaker_render.cpp).
#pragma once

#include "preview/engine_model.h"
#include "preview/hand_over.h"
#include "preview/speaker_render.h"
#include "preview/step_kernel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace step_synthesis {

// The line out's high-pass pole, exp(-2 pi 20 / 44100), in 16.16 rounded
// down: an integer here, so that every build and the page give the same
// bytes.
constexpr std::int64_t dc_block_pole = 65349;
// No high-pass, for the raw speaker: each sample keeps the whole of the last,
// so that the output is the level less the level before the song, the low
// one: silence is 0, as in Fuse's unfiltered speaker.
constexpr std::int64_t dc_coupled_pole = 65536;
// Fuse's bass cut for its TV speaker (Blip_Buffer's bass_freq of 200 Hz):
// each sample keeps all but 2^-5 of the last, a pole of 31/32, some 223 Hz.
constexpr std::int64_t tv_bass_pole = 65536 - 65536 / 32;

// The speaker's coupling, one sample: the first-order high-pass's output
// (16.16) from its last output, this input and the last, by the pole (16.16).
inline std::int64_t coupled(std::int64_t out, std::int64_t in, std::int64_t last, std::int64_t pole) {
    return (in - last) + ((out * pole) >> 16);
}

// The steps go in whole levels (a tick's mean rounded), the running sum at
// step_shift bits; the high-pass takes 16.16.
constexpr int to_16_16 = 16 - step_shift;
// The coupling from the input's change alone, a difference of the running
// sum: the input is that sum at 16.16, so its change is the difference at
// 16.16 and the last input need not be kept.
inline std::int64_t coupled_by(std::int64_t out, std::int64_t difference, std::int64_t pole) {
    return difference * (std::int64_t{1} << to_16_16) + ((out * pole) >> 16);
}

// The high-pass's output (16.16) rounded to a whole sample, not yet
// clipped: the level and its ringing stay far inside 32 bits.
inline std::int32_t rounded(std::int64_t out) { return static_cast<std::int32_t>((out + 32768) >> 16); }
inline std::int16_t clipped(std::int32_t value) {
    return static_cast<std::int16_t>(std::min(std::max(value, -32768), 32767));
}

// The samples made from the differences the steps have finished: each
// through the high-pass, rounded to the nearest and clipped, a piece at a
// time into the sink. Kept to cache lines of its own (it may run on a
// thread of its own).
struct alignas(cache_line) sample_maker {
    const sample_sink& put;
    std::int64_t pole;              // the high-pass's, 16.16
    std::int16_t* piece;
    std::size_t used = 0;
    // The high-pass's output, 16.16. Its input, the running sum of the
    // differences, is not kept: the output needs only the input's changes.
    std::int64_t filtered = 0;
    bool failed = false;

    // The samples of `count` differences (none: that many of 0); false once the sink has failed.
    bool take(const std::int32_t* differences, std::size_t count) {
        while (count != 0 && !failed) {
            const std::size_t room = render_piece_samples - used;
            const std::size_t take = count < room ? count : room;
            // Kept here while the piece fills, so that it stays in a register.
            std::int64_t out = filtered;
            std::int16_t* samples = piece + used;
            if (differences == nullptr) {
                for (std::size_t i = 0; i < take; ++i) {
                    out = coupled_by(out, 0, pole);
                    samples[i] = clipped(rounded(out));
                }
            } else {
                for (std::size_t i = 0; i < take; ++i) {
                    out = coupled_by(out, differences[i], pole);
                    samples[i] = clipped(rounded(out));
                }
                differences += take;
            }
            filtered = out;
            used += take;
            count -= take;
            if (used == render_piece_samples) {
                failed = !put(piece, used);
                used = 0;
            }
        }
        return !failed;
    }
    bool flush() {
        if (used != 0 && !failed) failed = !put(piece, used);
        used = 0;
        return !failed;
    }
};

}  // namespace step_synthesis
