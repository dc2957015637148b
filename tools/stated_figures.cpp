/*
 * Compares the numbers a text states with the ones it should state and writes a line for each
 * mismatch. The text is first flattened by words_of, because phrases are matched character by
 * character with single spaces. For each sentence, stated_figure_faults has figures_in find the
 * first full match, which splits the phrase at its slots and tries every place its opening words
 * occur.
 */
#include "tools/stated_figures.h"

#include <cctype>

namespace {

bool is_digit(char c, bool hex) {
    const unsigned char u = static_cast<unsigned char>(c);
    return hex ? std::isxdigit(u) != 0 : std::isdigit(u) != 0;
}

// The phrase's words between its figures.
std::vector<std::string> parts_of(const std::string& phrase) {
    // Empty parts are kept, so there is one more part than slots: "{} to {}" gives "", " to " and
    // "". figures_in relies on this to tell a full match.
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const std::size_t slot = phrase.find("{}", from);
        parts.push_back(phrase.substr(from, slot == std::string::npos ? std::string::npos : slot - from));
        if (slot == std::string::npos) return parts;
        from = slot + 2;
    }
}

// The figures where `words` at `at` reads as `parts`, or fewer when it does not.
std::vector<std::uint64_t> figures_at(const std::string& words, std::size_t at, const std::vector<std::string>& parts) {
    std::vector<std::uint64_t> figures;
    for (std::size_t part = 1; part < parts.size(); ++part) {
        const bool hex = !parts[part - 1].empty() && parts[part - 1].back() == '#';
        std::size_t end = at;
        while (end < words.size() && is_digit(words[end], hex)) ++end;
        // Digits are taken greedily, then the words up to the next slot must follow exactly;
        // stopping here leaves the list short, which callers read as no match.
        if (end == at || words.compare(end, parts[part].size(), parts[part]) != 0) break;
        figures.push_back(std::stoull(words.substr(at, end - at), nullptr, hex ? 16 : 10));
        at = end + parts[part].size();
    }
    return figures;
}

std::string text_of(const figure& f) {
    if (f.least > f.most) return "no such case";
    return f.least == f.most ? std::to_string(f.least) : std::to_string(f.least) + " to " + std::to_string(f.most);
}

}  // namespace

std::string words_of(const std::string& text, const std::string& skipped) {
    std::string words;
    bool space = false;
    bool line_start = true;
    for (const char c : text) {
        // line_start stays true after a skipped character, so a run such as ";;;" goes whole,
        // while one after an indent is kept. "; a\n;  b" becomes "a b".
        if (line_start && skipped.find(c) != std::string::npos) {
            space = !words.empty();
            continue;
        }
        line_start = c == '\n';
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            space = !words.empty();
            continue;
        }
        // The space is written only before a further character, so none trails.
        if (space) words += ' ';
        words += c;
        space = false;
    }
    return words;
}

std::optional<std::vector<std::uint64_t>> figures_in(const std::string& words, const std::string& phrase) {
    const std::vector<std::string> parts = parts_of(phrase);
    for (std::size_t start = words.find(parts[0]); start != std::string::npos;
         start = words.find(parts[0], start + 1)) {
        // A figure that opens the phrase starts a word.
        if (parts[0].empty() && start > 0 && std::isalnum(static_cast<unsigned char>(words[start - 1])) != 0) continue;
        const std::vector<std::uint64_t> figures = figures_at(words, start + parts[0].size(), parts);
        if (figures.size() == parts.size() - 1) return figures;
    }
    return std::nullopt;
}

std::vector<std::string> stated_figure_faults(const std::string& words, const std::vector<stated_sentence>& sentences,
                                              const std::string& where) {
    std::vector<std::string> faults;
    for (const stated_sentence& sentence : sentences) {
        const std::optional<std::vector<std::uint64_t>> said = figures_in(words, sentence.phrase);
        if (!said) {
            faults.push_back(where + " no longer says \"" + sentence.phrase + "\"");
            continue;
        }
        for (std::size_t i = 0; i < said->size(); ++i) {
            // Needs an entry in figures for each "{}" of the phrase.
            const figure& has = sentence.figures[i];
            // Both ends must equal the stated number, so a set of 5 to 7, or an empty one, is
            // reported whatever the text says.
            if (has.least == (*said)[i] && has.most == (*said)[i]) continue;
            faults.push_back(where + " says " + std::to_string((*said)[i]) + " in \"" + sentence.phrase +
                             "\", where the player has " + text_of(has));
        }
    }
    return faults;
}
