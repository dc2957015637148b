// Helpers for the tests of the player linked into C programs: the model's
// writes for a song, the comparison with what a program wrote, and reading
// what SDCC's linker made.
#pragma once

#include "preview/machine_model.h"
#include "tests/player_harness.h"
#include "tests/test_files.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sdk_support {

// A song's bytes as assembled at address 0, and its row's ticks.
struct song_bytes {
    std::vector<std::uint8_t> data;
    std::uint64_t row_ticks = 0;
};

// The converter's song of `module`.
song_bytes convert(const std::vector<std::uint8_t>& module);

std::vector<std::uint8_t> read_bytes(const std::string& path);

// Every write the player makes for the song, as the model times it on a
// machine whose ULA never waits (the harness's whole-machine runs do not).
std::vector<beeper_write> model_writes(const song_bytes& song);

// The writes of one play: each level and each T-state from the first write
// are the model's (the T-states of the first `timed` writes only).
void expect_play_is_the_model(const std::vector<player_harness::port_write>& played, const song_bytes& song,
                              std::size_t timed = ~std::size_t{0});

// The program's writes cut at each value the player never writes (a mark):
// the stretches before, between and after them, and the marks.
struct marked_writes {
    std::vector<std::vector<player_harness::port_write>> plays{1};
    std::vector<std::uint8_t> marks;
};
marked_writes split_at_marks(const std::vector<player_harness::port_write>& writes);

// An Intel HEX file's bytes in a 64K memory.
std::vector<std::uint8_t> memory_of_ihx(const std::string& path);

// The linker's global symbols from its .noi list ("DEF name 0x1234").
std::map<std::string, unsigned> symbols_of(const std::string& noi_path);

// Runs the program from its start with a return address on the stack, until
// main returns there or `give_up_after` T-states have gone.
player_harness::machine_run run_program(const std::vector<std::uint8_t>& memory_image, std::uint16_t start,
                                        std::uint64_t give_up_after = 4'000'000'000ull);

// Runs a shell command in `folder`: its status, and what it printed.
test_files::process_result shell(const std::filesystem::path& folder, const std::string& command);

}  // namespace sdk_support
