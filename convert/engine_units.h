// Pitch and speed in the playback engine's units. The engine tick lasts
// 59/3500000 s; a note code is a note's period in engine ticks and the tempo
// word is the length of one row in units of two engine ticks.
#pragma once

#include "convert/messages.h"

#include <array>
#include <cstdint>

// Code 0 is silence; 44 is reserved for the hit, which only channel 0 plays.
constexpr std::uint8_t hit_marker = 44;

// Codes of XM notes 1 to 96 (C-0 to B-7); note n uses entry n - 1.
// 0 marks a note whose period does not fit in a byte.
using note_code_table = std::array<std::uint8_t, 96>;

// The tempo word is printed with a warning outside this range.
constexpr std::int32_t lowest_tempo_word = 1;
constexpr std::int32_t highest_tempo_word = 65536;

// An engine tick is 59 of the Z80's 3.5 MHz clock cycles.
constexpr std::uint32_t t_states_per_tick = 59;
constexpr std::uint32_t t_states_per_second = 3500000;
// Engine ticks per second, 3500000 / 59.
constexpr double engine_rate = static_cast<double>(t_states_per_second) / t_states_per_tick;

// The pitch in hertz of XM note `note` (1 to 96) as the code table's
// frequencies give it: the octave-5 frequency of its semitone over the
// octave's divisor.
double note_frequency(std::uint8_t note);

// Builds the code of every XM note.
note_code_table build_note_codes();

// Row length in units of two engine ticks; warns when it lies outside 1 to 65536.
std::int32_t compute_tempo_word(std::uint16_t tempo, std::uint16_t bpm, const message_sink& sink);
