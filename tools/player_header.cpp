#include "tools/player_header.h"

#include "engine/engine.h"
#include "engine/player_image.h"
#include "engine/player_timing.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>

namespace {

// The opening comment's words, each line without its ';', every run of
// spaces as one, so that a sentence reads the same wherever its lines break.
std::string opening_comment(const std::string& source) {
    std::istringstream lines(source);
    std::string line;
    std::string words;
    while (std::getline(lines, line) && !line.empty() && line[0] == ';') {
        bool space = !words.empty();
        for (std::size_t i = 1; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (std::isspace(c)) {
                space = !words.empty();
                continue;
            }
            if (space) words += ' ';
            words += static_cast<char>(c);
            space = false;
        }
    }
    return words;
}

bool is_digit(char c, bool hex) {
    const unsigned char u = static_cast<unsigned char>(c);
    return hex ? std::isxdigit(u) != 0 : std::isdigit(u) != 0;
}

// The figures of `phrase` ("{}" for each, in hex after '#') where `words`
// says it, or nothing when no sentence reads so.
std::optional<std::vector<std::uint64_t>> figures_in(const std::string& words, const std::string& phrase) {
    std::vector<std::string> parts;  // the phrase's words between its figures
    for (std::size_t from = 0;;) {
        const std::size_t slot = phrase.find("{}", from);
        parts.push_back(phrase.substr(from, slot == std::string::npos ? std::string::npos : slot - from));
        if (slot == std::string::npos) break;
        from = slot + 2;
    }
    for (std::size_t start = words.find(parts[0]); start != std::string::npos;
         start = words.find(parts[0], start + 1)) {
        // A figure that opens the phrase starts a word.
        if (parts[0].empty() && start > 0 && std::isalnum(static_cast<unsigned char>(words[start - 1])) != 0) continue;
        std::size_t at = start + parts[0].size();
        std::vector<std::uint64_t> figures;
        for (std::size_t part = 1; part < parts.size(); ++part) {
            const bool hex = !parts[part - 1].empty() && parts[part - 1].back() == '#';
            std::size_t end = at;
            while (end < words.size() && is_digit(words[end], hex)) ++end;
            if (end == at || words.compare(end, parts[part].size(), parts[part]) != 0) break;
            figures.push_back(std::stoull(words.substr(at, end - at), nullptr, hex ? 16 : 10));
            at = end + parts[part].size();
        }
        if (figures.size() == parts.size() - 1) return figures;
    }
    return std::nullopt;
}

// The least and the most of a set of figures: one figure when they agree.
struct figure {
    std::uint64_t least = UINT64_MAX;
    std::uint64_t most = 0;
};

figure exactly(std::uint64_t value) {
    return figure{value, value};
}

std::string text_of(const figure& f) {
    if (f.least > f.most) return "no such path";
    return f.least == f.most ? std::to_string(f.least) : std::to_string(f.least) + " to " + std::to_string(f.most);
}

// Which row starts a figure of the comment is about.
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

// A sentence of the comment and what the player has for its figures: a
// figure stated once must be the least and the most of its set alike.
struct stated {
    std::string phrase;
    std::vector<figure> figures;  // a range stated as "a to b" is two: its least, its most
};

std::vector<stated> player_figures(std::uint16_t tempo_word) {
    const std::vector<figure> rows = row_start_figures({
        [](const row_start_path&) { return true; },
        [](const row_start_path& p) { return plain_row(p) && p.row % 2 == 1; },
        [](const row_start_path& p) { return plain_row(p) && p.row % 2 == 0; },
        [](const row_start_path& p) { return !p.last_step && p.row % 2 == 1 && p.hit && !p.set1; },
        [](const row_start_path& p) {
            return !p.last_step && p.row % 2 == 1 && p.set0 && p.set1 && p.code0 >= 4 && p.code1 >= 4;
        },
        [](const row_start_path& p) { return !goes_back(p); },
        goes_back,
    });
    const figure all = rows[0], odd = rows[1], even = rows[2], hit = rows[3], both = rows[4], ahead = rows[5],
                 back = rows[6];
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
        {"Each row start costs {} to {} T-states besides its ticks", {exactly(all.least), exactly(all.most)}},
        {"{} with no code changing in an odd row", {odd}},
        {"{} to {} in the even rows", {exactly(even.least), exactly(even.most)}},
        {"{} for a hit", {hit}},
        {"{} where both channels change code", {both}},
        {"{} at most (row 6, both changing to code 2 or 3)", {exactly(ahead.most)}},
        {"{} where the song played over and over goes back to its start", {exactly(back.most)}},
        {"The hit's end inside its row costs {}.", {exactly(player_hit_end_t_states)}},
        {"the largest list, {} bytes", {exactly(2u * player_as_assembled().stretch_words)}},
    };
}

}  // namespace

std::vector<std::string> player_header_faults(const std::string& source) {
    const std::string words = opening_comment(source);
    const std::string example_row = "player_longest_row equ #{} ;";
    const std::optional<std::vector<std::uint64_t>> row = figures_in(words, example_row);
    if (!row) return {"the opening comment no longer says \"" + example_row + "\""};
    std::vector<std::string> faults;
    for (const stated& sentence : player_figures(static_cast<std::uint16_t>(row->front()))) {
        const std::optional<std::vector<std::uint64_t>> said = figures_in(words, sentence.phrase);
        if (!said) {
            faults.push_back("the opening comment no longer says \"" + sentence.phrase + "\"");
            continue;
        }
        for (std::size_t i = 0; i < said->size(); ++i) {
            const figure& has = sentence.figures[i];
            if (has.least == (*said)[i] && has.most == (*said)[i]) continue;
            faults.push_back("the opening comment says " + std::to_string((*said)[i]) + " in \"" + sentence.phrase +
                             "\", where the player has " + text_of(has));
        }
    }
    return faults;
}
