// The song as a Spectrum plays the player: the T-state of every write the
// player makes to the beeper, from the song's bytes and the player's timing
// (engine/player_timing.h), with the waits the ULA adds on the machines whose
// I/O it contends, and the one-bit speaker that results, rendered at 44100 Hz
// through the DC-blocking coupling of the machine's sound output.
#pragma once

#include "engine/player_timing.h"
#include "preview/engine_model.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

enum class machine_kind { ideal, spectrum_48k, spectrum_128k, plus3, pentagon };

// A machine's clock and frame, as Fuse has them.
struct machine_spec {
    machine_kind kind = machine_kind::ideal;
    const char* name = "";              // as --machine takes it
    const char* title = "";             // for the report
    std::uint32_t clock_hz = 0;
    std::uint32_t line_t_states = 0;
    std::uint32_t lines = 0;
    std::uint32_t contended_from = 0;   // the frame's first contended T-state; 0: the ULA never waits I/O
};

// The machine --machine names, or nothing; "48k" is the default.
const machine_spec* machine_named(const std::string& name);
const machine_spec& default_machine();
// The names, in the order a user is offered them.
std::vector<std::string> machine_names();

constexpr std::uint32_t frame_t_states(const machine_spec& machine) {
    return machine.line_t_states * machine.lines;
}

// Where in its frame the player's first instruction runs: the machine files
// start it right after an interrupt (EI, HALT, the interrupt routine, DI, a
// stack of their own, then the call). The interrupt routine is the ROM's:
// the opense ROM's takes 930 T-states from the interrupt to that DI (Sinclair's
// a few more or less); then DI 4, LD (nn),SP 20, LD SP,nn 10, LD HL,nn 10, CALL 17.
constexpr std::uint32_t play_call_in_frame = 930 + 4 + 20 + 10 + 10 + 17;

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
};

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

// The high-pass's corner: a first-order filter, as the coupling capacitor of
// the machine's sound output, so that silence (the low level) settles at 0.
constexpr double dc_block_corner_hz = 20.0;
// The one-bit speaker swings from -this to +this before the high-pass: a full
// swing as large as two high voices of the ideal model.
constexpr int speaker_level = channel_level;

// Renders the song from its first write into `put`: the speaker's level
// averaged over each sample, then the high-pass; exactly `samples` samples.
// False when `put` failed.
bool render_machine_song(const machine_request& request, std::uint64_t samples, const sample_sink& put);

// What a render that times the song as it goes comes to: the timing of what
// it walked (whole unless it reached the most samples asked for) and the
// samples it made.
struct machine_render {
    bool ok = true;          // false: `put` failed
    machine_timing timing;
    std::uint64_t samples = 0;
};

// Renders the song from its first write into `put` as render_machine_song
// does, for as long as it lasts but no more than `max_samples`, timing it on
// the way: one walk where a render and a timing take two.
machine_render render_and_time_machine_song(const machine_request& request, std::uint64_t max_samples,
                                            const sample_sink& put);

