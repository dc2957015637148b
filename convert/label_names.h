// The names --label may give a song: one the converter's source, the
// assemblers and SDCC all take. One list, for the command line, the page
// and the tests.
#pragma once

#include "convert/conversion.h"

#include <optional>
#include <string>

// The error line for `name` as a song's label, or nothing when every output
// can use it: a letter or _ first, then letters, digits and _, up to 32;
// neither a word of pasmo's or sjasmplus's (a register, condition,
// instruction, directive or operator, in any case), nor a keyword of C as
// SDCC reads it or a name C keeps for the compiler at file scope (_x), nor one of
// the player's own labels or the C header's names (nor, with _blocks added,
// one of those).
std::optional<run_error> label_name_error(const std::string& name);

// True when `word` is one of the words above (the assemblers' in any case,
// C's as written), the song's label or its blocks' being refused for it.
bool is_reserved_name(const std::string& word);
