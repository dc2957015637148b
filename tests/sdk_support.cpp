/*
 * Checks a compiled program's beeper output against the preview model of the same song. A module
 * is converted and assembled into song bytes, from which the model lists its writes. On the other
 * side, shell commands build the program, the linker's files become a memory image and a symbol
 * table, and the harness runs it from a chosen address. The recorded writes are cut at the
 * program's marks, and each stretch is compared with the model by index, so both lists must stay
 * in playing order.
 */
#include "tests/sdk_support.h"

#include "convert/conversion.h"
#include "engine/engine.h"
#include "preview/engine_model.h"
#include "xm/module_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace sdk_support {

namespace {

// The beeper's bit in a port write. Values other than this and 0 count as marks, so a test program
// must not mark with either.
constexpr std::uint8_t level_high = 0x10;
constexpr std::uint16_t return_address = 0x7000;  // where main's return ends the run
// The stack grows down from here towards the return address, which leaves 0x0F00 bytes between
// them.
constexpr std::uint16_t stack_top = 0x7F00;

}  // namespace

song_bytes convert(const std::vector<std::uint8_t>& module) {
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    EXPECT_FALSE(converted.error);
    return song_bytes{assemble_song_data(converted.song), row_ticks_for(converted.song.tempo_word)};
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<beeper_write> model_writes(const song_bytes& song) {
    std::vector<beeper_write> writes;
    const machine_request request{song.data, static_cast<std::uint32_t>(song.row_ticks / 2),
                                  *machine_named("pentagon"), 0, player_start{true, false}};
    play_machine_writes(request, [&writes](const beeper_write& write) {
        writes.push_back(write);
        return true;
    });
    return writes;
}

void expect_play_is_the_model(const std::vector<player_harness::port_write>& played, const song_bytes& song,
                              std::size_t timed) {
    const std::vector<beeper_write> expected = model_writes(song);
    // Equal, non-empty lists are required before anything is indexed, as the times below are
    // measured from element 0.
    ASSERT_EQ(played.size(), expected.size());
    ASSERT_FALSE(played.empty());
    std::size_t wrong_levels = 0, wrong_times = 0;
    for (std::size_t w = 0; w < played.size(); ++w) {
        const bool high = played[w].value == level_high;
        // A value that is neither level is wrong even where the model is low: 0x07 is not high,
        // but it is not silence either.
        if ((played[w].value != 0 && !high) || high != expected[w].high) {
            // Later mismatches are only counted, so one slip does not flood the log.
            if (wrong_levels++ == 0) ADD_FAILURE() << "first wrong level at write " << w;
        }
        // The program spends time before its first write, so only distances from that write can be
        // compared.
        const std::uint64_t at = played[w].t_state - played[0].t_state;
        const std::uint64_t model_at = expected[w].t_state - expected[0].t_state;
        if (w < timed && at != model_at && wrong_times++ == 0) {
            ADD_FAILURE() << "first wrong time at write " << w << ": program " << at << ", model " << model_at;
        }
    }
    EXPECT_EQ(wrong_levels, 0u);
    EXPECT_EQ(wrong_times, 0u);
}

marked_writes split_at_marks(const std::vector<player_harness::port_write>& writes) {
    marked_writes split;
    for (const player_harness::port_write& write : writes) {
        if (write.value == 0 || write.value == level_high) {
            // There is a play to add to from the start, and each mark opens another, so n marks
            // give n + 1 plays. Writes 0, 0x10, 0x07, 0x06 give a play of two, two empty plays and
            // the marks 0x07, 0x06.
            split.plays.back().push_back(write);
        } else {
            split.marks.push_back(write.value);
            split.plays.emplace_back();
        }
    }
    return split;
}

std::vector<std::uint8_t> memory_of_ihx(const std::string& path) {
    std::vector<std::uint8_t> memory(0x10000, 0);
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        // The shortest record is a colon and five bytes in hex: count, two of address, type and
        // checksum.
        if (line.size() < 11 || line[0] != ':') continue;
        const auto byte = [&line](std::size_t at) {
            return static_cast<unsigned>(std::stoul(line.substr(1 + 2 * at, 2), nullptr, 16));
        };
        const unsigned count = byte(0), address = byte(1) << 8 | byte(2), type = byte(3);
        // Only data records fill memory; bytes they do not reach stay 0.
        if (type != 0) continue;
        for (unsigned i = 0; i < count; ++i) memory[(address + i) & 0xFFFF] = static_cast<std::uint8_t>(byte(4 + i));
    }
    return memory;
}

std::map<std::string, unsigned> symbols_of(const std::string& noi_path) {
    std::map<std::string, unsigned> symbols;
    std::ifstream file(noi_path);
    std::string def, name, value;
    while (file >> def >> name >> value) {
        // Base 16 accepts the 0x prefix of the value.
        if (def == "DEF") symbols[name] = static_cast<unsigned>(std::stoul(value, nullptr, 16));
    }
    return symbols;
}

player_harness::machine_run run_program(const std::vector<std::uint8_t>& memory_image, std::uint16_t start,
                                        std::uint64_t give_up_after) {
    std::vector<std::uint8_t> memory = memory_image;
    // Low byte first, as the Z80 pops it: 0x00 at 0x7EFE and 0x70 at 0x7EFF. The run starts with
    // the stack pointer at 0x7EFE, so main's final ret goes to 0x7000, where the harness stops.
    memory[stack_top - 2] = return_address & 0xFF;
    memory[stack_top - 1] = return_address >> 8;
    return player_harness::run_machine(memory, start, stack_top - 2, return_address, give_up_after);
}

test_files::process_result shell(const std::filesystem::path& folder, const std::string& command) {
    // The log lies beside the folder, not in it, so the command does not find an extra file there.
    const std::filesystem::path log = folder.parent_path() / (folder.filename().string() + ".log");
    const int raw = std::system(("cd " + test_files::quoted(folder.string()) + " && " + command + " >" + test_files::quoted(log.string()) +
                                 " 2>&1").c_str());
    test_files::process_result result;
    // Exit statuses lie between 0 and 255, so -1 cannot be mistaken for one.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = test_files::read_text(log);
    std::filesystem::remove(log);
    return result;
}

}  // namespace sdk_support
