// The song as a Spectrum plays the player: the T-state of every write the
// player makes to the beeper, from the song's bytes and the player's timing
// (engine/player_timing.h), with the waits the ULA adds on the machines whose
// I/O it contends (preview/ula_waits.h); the walk itself is
// preview/machine_walk.h, the machines machines/machines.h, and the sound the
// writes make preview/speaker_render.h.
#pragma once

#include "engine/player_timing.h"
#include "machines/machines.h"
#include "preview/engine_model.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// Where in its frame the player's first instruction runs: the machine files
// start it right after an interrupt (EI, HALT, the interrupt routine, then
// their call, player_timing.h's machine_call). The interrupt routine is the ROM's:
// the opense ROM's takes 930 T-states from the interrupt to the call's DI
// (Sinclair's a few more or less).
constexpr std::uint32_t rom_interrupt_t_states = 930;
constexpr std::uint32_t call_in_frame_of(player_call call) {
    return rom_interrupt_t_states + machine_call_t_states(call);
}
constexpr std::uint32_t play_call_in_frame = call_in_frame_of(player_call::play);

// One write to the beeper: when (T-states from the player's first
// instruction) and the level.
struct beeper_write {
    std::uint64_t t_state = 0;
    bool high = false;
};

// What the machine's timing comes to for a whole song.
struct machine_timing {
    std::uint64_t first_write = 0;   // T-states from the call to the first write
    std::uint64_t end = 0;           // T-states from the first write to where the next would fall
    std::uint64_t ticks = 0;         // every tick the song plays
    std::uint64_t paused = 0;        // T-states of row starts, hit ends and their waits
    bool whole = true;               // false: timed only up to the limit asked for
};

struct machine_request {
    const std::vector<std::uint8_t>& song_data;
    std::uint32_t windows = 0;            // the tempo word's low 16 bits: windows of two ticks a row
    const machine_spec& machine;
    std::uint32_t call_in_frame = play_call_in_frame;
    player_start start{true, false};      // the machine files call play with interrupts off
    voice_solo solo = voice_solo::both;   // a voice alone: the other's writes held low
};

// The request's start and place in its frame as the machine files' `call` makes them.
inline void set_machine_call(machine_request& request, player_call call) {
    request.start = machine_start(call);
    request.call_in_frame = call_in_frame_of(call);
}

// Every write the player makes, in order, into `put`; false when `put` stopped it.
bool play_machine_writes(const machine_request& request, const std::function<bool(const beeper_write&)>& put);

// The timing of the whole song, without the writes, or of its first
// `limit` T-states from the first write when it lasts longer.
machine_timing time_machine_song(const machine_request& request,
                                 std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// Where each row's first write falls, in T-states from the song's first
// write; with a `limit`, only for the rows the walk reaches within `limit`
// T-states of the first write, as time_machine_song stops.
std::vector<std::uint64_t> machine_row_starts(const machine_request& request,
                                              std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// Samples the machine's song lasts, from its first write, rounded to the nearest.
std::uint64_t machine_samples(const machine_spec& machine, const machine_timing& timing);
