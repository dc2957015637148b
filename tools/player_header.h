// The figures of the player that its texts tell users: its code's bytes and
// its tables', a tick, and what a row start costs by its path. Each is worked
// out from the player as assembled and engine/player_timing.h, and held to
// the text: the build holds engine/player.asm's opening comment
// (xm2tarv_player_kit), the tests the README's and engine/xm2tarv.h's.
#pragma once

#include <string>
#include <vector>

// A line for each figure that `source`'s opening comment states otherwise
// than the player, and for each sentence of a figure no longer found there;
// none when they agree.
std::vector<std::string> player_header_faults(const std::string& source);

// The same for the player's figures in the README (`guide`).
std::vector<std::string> player_guide_faults(const std::string& guide);

// The same for the C header's (engine/xm2tarv.h).
std::vector<std::string> c_header_faults(const std::string& header);
