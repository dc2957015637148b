// The machine table: a machine added to it reaches everything that asks it,
// shown with a copy of the table that holds a sixth (the snapshot and the
// player on the emulated Z80 follow it in machine_file_tests.cpp).
#include "app/console.h"
#include "builder/module_builder.h"
#include "machines/machines.h"
#include "preview/preview.h"
#include "preview/ula_waits.h"
#include "tests/sixth_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace xm_builder;
using sixth_machine::toastrack;

namespace {

// C-4 held for 16 rows in channel 0, then silence.
converted_song held_note() {
    module_spec song;
    song.channels = 2;
    song.orders = {0};
    song.patterns = {empty_pattern(24, 2)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 16, 0, key_off_cell());
    const std::vector<std::uint8_t> module = build_module(song);
    const conversion converted = convert_module(make_module_image(module.data(), module.size()), message_sink{});
    EXPECT_FALSE(converted.error);
    return converted.song;
}

}  // namespace

TEST(machine_table, a_sixth_machine_is_named_offered_and_printed) {
    const std::vector<machine_spec> rows = sixth_machine::rows_with_it();
    const machine_table table{rows.data(), rows.size()};
    const machine_spec* toast = machine_named("toast", table);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast, &rows.back());
    EXPECT_EQ(machine_named("toast"), nullptr) << "the program's own table is untouched";
    EXPECT_EQ(machine_names(table).back(), "toast");
    EXPECT_STREQ(default_machine(table).name, "48k");
    EXPECT_STREQ(snapshot_extension(*toast), "z80");
    // The command lines: --help's list, the machine an option names, the error line.
    EXPECT_EQ(machine_list(any_machine, table), "48k, 128k, plus3, pentagon, ideal or toast");
    std::optional<run_error> error;
    EXPECT_EQ(machine_option("toast", any_machine, error, table), toast);
    EXPECT_FALSE(error);
    EXPECT_EQ(machine_option("spectrum", any_machine, error, table), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message,
              "Error: Unknown machine spectrum: --machine takes 48k, 128k, plus3, pentagon, ideal or toast\n");
    // What .ci/fuse-check and the page's tests read: the program's lines, then its own.
    const std::string tsv = machine_table_tsv(table);
    const std::string own = machine_table_tsv();
    EXPECT_EQ(tsv.substr(0, own.size()), own);
    EXPECT_EQ(tsv.substr(own.size()),
              "toast\tToastrack Spectrum\t3600000\t232\t300\t12000\tz80\t12\t1\ttoast\t--rom-toast-0 --rom-toast-1\tT\n");
    EXPECT_EQ(std::count(own.begin(), own.end(), '\n'), static_cast<long>(machine_kinds + 1));
}

TEST(machine_table, a_sixth_machines_preview_has_its_clock_frame_and_waits) {
    const std::vector<machine_spec> rows = sixth_machine::rows_with_it();
    const machine_spec& toast = rows.back();
    // The ULA's waits, made for its frame: none before its contended_from,
    // the pattern's 6 there, and nothing after the screen's 192 lines.
    const wait_table& waits = waits_of(toast);
    ASSERT_EQ(waits.at.size(), 232u * 300u);
    EXPECT_EQ(waits.at[toast.contended_from - 1], 0);
    EXPECT_EQ(waits.at[toast.contended_from], 6);
    EXPECT_EQ(waits.at[toast.contended_from + 191 * 232], 6);
    EXPECT_EQ(waits.at[toast.contended_from + 192 * 232], 0);
    EXPECT_EQ(&waits_of(toast), &waits) << "made once";
    // The same frame without the waits plays the same ticks in fewer T-states.
    machine_spec quiet = toast;
    quiet.contended_from = 0;
    const converted_song song = held_note();
    const preview_plan plan = plan_preview(song, longest_preview_samples, toast);
    const preview_plan quiet_plan = plan_preview(song, longest_preview_samples, quiet);
    EXPECT_GT(plan.summary.t_states, quiet_plan.summary.t_states);
    EXPECT_EQ(plan.summary.clock_hz, 3600000u);
    // The report names it, at its clock.
    const std::vector<std::string> lines =
        report_lines(song_survey{}, plan.summary, song_header{});
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3].rfind("Machine: Toastrack Spectrum at 3.6000 MHz: ", 0), 0u) << lines[3];
}
