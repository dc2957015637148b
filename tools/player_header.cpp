#include "tools/player_header.h"

#include "engine/engine.h"
#include "engine/player_image.h"
#include "engine/player_timing.h"
#include "tools/stated_figures.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>

namespace {

// The opening comment: the lines up to the first that is not a comment.
std::string opening_comment(const std::string& source) {
    std::istringstream lines(source);
    std::string line;
    std::string comment;
    while (std::getline(lines, line) && !line.empty() && line[0] == ';') comment += line + "\n";
    return comment;
}

// Which row starts a figure is about.
using path_test = std::function<bool(const row_start_path&)>;

bool plain_row(const row_start_path& path) {
    return !path.last_step && !path.hit && !path.set0 && !path.set1;
}

bool goes_back(const row_start_path& path) {
    return path.last_step && path.loops && path.row == 2;
}

// The least and the most T-states of each set of row starts, over every
// path: each row of a step, in the song's last step played once or over and
// over or not, with a hit or not, each channel keeping its code or changing
// to any code.
std::vector<figure> row_start_figures(const std::vector<path_test>& tests) {
    std::vector<figure> figures(tests.size());
    const auto count = [&](const row_start_path& path) {
        const std::uint64_t t = row_start_t_states(path);
        for (std::size_t i = 0; i < tests.size(); ++i) {
            if (!tests[i](path)) continue;
            figures[i].least = std::min(figures[i].least, t);
            figures[i].most = std::max(figures[i].most, t);
        }
    };
    for (std::uint8_t row = 0; row < 8; ++row) {
        for (int ending = 0; ending < 3; ++ending) {
            for (int hit = 0; hit < 2; ++hit) {
                for (int code0 = -1; code0 < (hit != 0 ? 0 : 256); ++code0) {
                    for (int code1 = -1; code1 < 256; ++code1) {
                        row_start_path path;
                        path.row = row;
                        path.last_step = ending > 0;
                        path.loops = ending == 2;
                        path.hit = hit != 0;
                        path.set0 = code0 >= 0;
                        path.set1 = code1 >= 0;
                        path.code0 = static_cast<std::uint8_t>(std::max(code0, 0));
                        path.code1 = static_cast<std::uint8_t>(std::max(code1, 0));
                        count(path);
                    }
                }
            }
        }
    }
    return figures;
}

// What the texts say of the row starts, each over its set of paths.
struct row_starts {
    figure all;          // every path
    figure odd;          // an odd row that only goes on
    figure even;         // an even row that only goes on (its share of the next step's work)
    figure hit;          // an odd row with a hit
    figure both_plain;   // an odd row, both channels changing to codes of 4 and up
    figure both;         // both channels changing, anywhere but the song's way back
    figure ahead;        // anywhere but the song's way back
    figure back;         // the song played over and over going back to its start
};

row_starts player_row_starts() {
    const std::vector<figure> f = row_start_figures({
        [](const row_start_path&) { return true; },
        [](const row_start_path& p) { return plain_row(p) && p.row % 2 == 1; },
        [](const row_start_path& p) { return plain_row(p) && p.row % 2 == 0; },
        [](const row_start_path& p) { return !p.last_step && p.row % 2 == 1 && p.hit && !p.set1; },
        [](const row_start_path& p) {
            return !p.last_step && p.row % 2 == 1 && p.set0 && p.set1 && p.code0 >= 4 && p.code1 >= 4;
        },
        [](const row_start_path& p) { return p.set0 && p.set1 && !goes_back(p); },
        [](const row_start_path& p) { return !goes_back(p); },
        goes_back,
    });
    return row_starts{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
}

const row_starts& row_starts_once() {
    static const row_starts found = player_row_starts();
    return found;
}

std::vector<stated_sentence> comment_sentences(std::uint16_t tempo_word) {
    const row_starts& rows = row_starts_once();
    const std::uint64_t tick = t_states_per_tick;
    return {
        {"tables ({} bytes at most)", {exactly(player_workspace_size(0))}},
        {"to size the tables to ({} bytes here)", {exactly(player_workspace_size(tempo_word))}},
        {"the code: {} bytes, anywhere", {exactly(player_size())}},
        {"Each row start then costs {} T-states more for the joystick and {} more for the routine",
         {exactly(player_joystick_test_t_states), exactly(player_routine_test_t_states)}},
        {"a tick is {} T-states", {exactly(tick)}},
        {"then channel 1's {} T-states later ({} T-states before the next tick's first write)",
         {exactly(player_second_write_after), exactly(player_first_write_after)}},
        {"one window of two ticks, {} T-states", {exactly(2 * tick)}},
        {"Each row start costs {} to {} T-states besides its ticks",
         {exactly(rows.all.least), exactly(rows.all.most)}},
        {"{} with no code changing in an odd row", {rows.odd}},
        {"{} to {} in the even rows", {exactly(rows.even.least), exactly(rows.even.most)}},
        {"{} for a hit", {rows.hit}},
        {"{} where both channels change code", {rows.both_plain}},
        {"{} at most (row 6, both changing to code 2 or 3)", {exactly(rows.ahead.most)}},
        {"{} where the song played over and over goes back to its start", {exactly(rows.back.most)}},
        {"The hit's end inside its row costs {}.", {exactly(player_hit_end_t_states)}},
        {"the largest list, {} bytes", {exactly(2u * player_as_assembled().stretch_words)}},
    };
}

std::vector<stated_sentence> guide_sentences(std::uint16_t tempo_word) {
    const row_starts& rows = row_starts_once();
    return {
        {"it where its code ({} bytes) goes", {exactly(player_size())}},
        {"w: {} for the example's `#{}`, {} at most.",
         {exactly(player_workspace_size(tempo_word)), exactly(tempo_word), exactly(player_workspace_size(0))}},
        {"a tick every {} T-states (channel 0's level, then channel 1's {} T-states later",
         {exactly(t_states_per_tick), exactly(player_second_write_after)}},
        {"A row start costs it {} to {} T-states besides the row's ticks",
         {exactly(rows.all.least), exactly(rows.all.most)}},
        {"{} for a row that only goes on", {rows.odd}},
        {"{} to {} in the rows that share the next step's work", {exactly(rows.even.least), exactly(rows.even.most)}},
        {"{} to {} where both channels change code", {exactly(rows.both.least), exactly(rows.both.most)}},
        {"{} where a song played over and over goes back to its start", {exactly(rows.back.most)}},
        {"the hit's end inside its row costs {}.", {exactly(player_hit_end_t_states)}},
    };
}

// The tempo word a text's example sizes the tables to, by `phrase`.
std::optional<std::uint16_t> example_tempo(const std::string& words, const std::string& phrase) {
    const std::optional<std::vector<std::uint64_t>> found = figures_in(words, phrase);
    if (!found || found->front() > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(found->front());
}

}  // namespace

std::vector<std::string> player_header_faults(const std::string& source) {
    const std::string words = words_of(opening_comment(source), ";");
    const std::string example = "player_longest_row equ #{} ;";
    const std::optional<std::uint16_t> tempo_word = example_tempo(words, example);
    if (!tempo_word) return {"the opening comment no longer says \"" + example + "\""};
    return stated_figure_faults(words, comment_sentences(*tempo_word), "the opening comment");
}

std::vector<std::string> player_guide_faults(const std::string& guide) {
    const std::string words = words_of(guide);
    const std::string example = "for the example's `#{}`";
    const std::optional<std::uint16_t> tempo_word = example_tempo(words, example);
    if (!tempo_word) return {"the README no longer says \"" + example + "\""};
    return stated_figure_faults(words, guide_sentences(*tempo_word), "the README");
}

std::vector<std::string> c_header_faults(const std::string& header) {
    return stated_figure_faults(
        words_of(header),
        {{"it adds {} T-states and its own to every row start, and the joystick {}.",
          {exactly(player_routine_test_t_states), exactly(player_joystick_test_t_states)}},
         {"#define XM2TARV_WORKSPACE_SIZE {}", {exactly(player_workspace_size(0))}}},
        "the C header");
}
