// engine/player.asm's opening comment tells its users figures of the player:
// its code's bytes and its tables', a tick, and what a row start costs by
// its path. The build holds each figure to the player as assembled and to
// engine/player_timing.h, so that the comment cannot drift from the code.
#pragma once

#include <string>
#include <vector>

// A line for each figure that `source`'s opening comment states otherwise
// than the player, and for each sentence of a figure no longer found there;
// none when they agree.
std::vector<std::string> player_header_faults(const std::string& source);
