// The modules the converter's cost is measured on, made by the module builder.
#pragma once

#include "builder/module_builder.h"

#include <cstddef>
#include <cstdint>

namespace bench_songs {

// A game song as trackers save it: 63 positions over 46 packed patterns of 64
// rows and 8 channels, about half the cells empty, ~200 KB of samples after.
xm_builder::module_spec typical_song();

// The largest song: `positions` distinct 256-row patterns of 32 channels of
// full cells, channels 0 and 1 all notes with instrument 1, every block
// distinct (16384 blocks at 256 positions, about 10.5 MB).
xm_builder::module_spec largest_song(std::size_t positions = 256);

// The typical song cut or repeated to `positions` positions at `tempo` (BPM
// 125): 23 positions at tempo 6 last about 3 minutes, 156 at tempo 12 about 40.
xm_builder::module_spec preview_song(std::size_t positions, std::uint16_t tempo);

// 65535 channels; 256 positions play one empty 256-row pattern.
xm_builder::module_spec widest_song();

}  // namespace bench_songs
