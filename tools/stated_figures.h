// Figures that a text states in its sentences, held to the figures they
// state: a sentence is a phrase with "{}" for each figure (read in hex after
// a '#'), found however the text's lines break.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The least and the most of a set of figures; one figure when they agree.
struct figure {
    std::uint64_t least = UINT64_MAX;  // an empty set: least above most
    std::uint64_t most = 0;
};

constexpr figure exactly(std::uint64_t value) {
    return figure{value, value};
}

// A sentence and what its figures must be, in order: a range stated as
// "a to b" is two figures, its least and its most.
struct stated_sentence {
    std::string phrase;
    std::vector<figure> figures;
};

// `text` with every run of white space as one space, and `skipped` (a
// comment's ';', say) dropped where it starts a line.
std::string words_of(const std::string& text, const std::string& skipped = "");

// The figures of the first sentence of `words` that reads as `phrase`, or
// nothing when none does.
std::optional<std::vector<std::uint64_t>> figures_in(const std::string& words, const std::string& phrase);

// A line for each figure that `words` states otherwise than `sentences`
// (a figure stated once must be its set's least and most alike), and for
// each sentence not found, naming `where` ("the opening comment").
std::vector<std::string> stated_figure_faults(const std::string& words, const std::vector<stated_sentence>& sentences,
                                              const std::string& where);
