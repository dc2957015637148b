/*
 * Turns a song's assembled bytes into C source text for SDCC: a struct holding the tempo word, the
 * block base pointer, the order list and the blocks. The song's own words decide where it is cut,
 * and each array is written out as hex, so only the base pointer is recomputed, as an expression
 * for the compiler and linker to resolve. The name the struct carries comes from the input path or
 * from the caller, and the name functions share one character test and one keyword list.
 */
#include "engine/engine.h"

#include <algorithm>
#include <cstdio>

namespace {

// C's keywords: a file named after one gets a name of its own.
bool is_c_keyword(const std::string& word) {
    static const char* const keywords[] = {
        "auto",     "break",    "case",     "char",       "const",       "continue",       "default",
        "do",       "double",   "else",     "enum",       "extern",      "float",          "for",
        "goto",     "if",       "inline",   "int",        "long",        "register",       "restrict",
        "return",   "short",    "signed",   "sizeof",     "static",      "struct",         "switch",
        "typedef",  "union",    "unsigned", "void",       "volatile",    "while",          "_Alignas",
        "_Alignof", "_Atomic",  "_Bool",    "_Complex",   "_Generic",    "_Imaginary",     "_Noreturn",
        "_Static_assert", "_Thread_local",
    };
    for (const char* keyword : keywords) {
        if (word == keyword) return true;
    }
    return false;
}

// Plain ASCII ranges, so the locale has no say; a digit passes only after the first character.
bool is_c_name_char(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
}

std::string hex_byte(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

// The bytes [from, to) as C initializer lines of `per_line`, each line indented.
std::string byte_lines(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to, std::size_t per_line) {
    // Columns count from `from`, not from the start of the song. The last byte takes no comma, and
    // one test ends both full and short lines, so a full last line gets a single newline. An empty
    // range gives an empty string.
    std::string text;
    for (std::size_t at = from; at < to; ++at) {
        text += (at - from) % per_line == 0 ? "        " : " ";
        text += hex_byte(bytes[at]);
        if (at + 1 < to) text += ",";
        if ((at - from) % per_line == per_line - 1 || at + 1 == to) text += "\n";
    }
    return text;
}

// Low byte first. It reads at + 1 unchecked, so callers test the size beforehand.
unsigned word_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8u;
}

}  // namespace

bool is_c_name(const std::string& name) {
    if (name.empty() || is_c_keyword(name)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!is_c_name_char(name[i], i == 0)) return false;
    }
    return true;
}

// The result passes is_c_name: "1st-mix" becomes "1st_mix", then "song_1st_mix"; "for" becomes
// "for_song". Names that differ only in replaced characters come out the same.
std::string c_name_for(const std::string& input_path) {
    std::string name = tape_name_for(input_path);
    for (char& c : name) {
        if (!is_c_name_char(c, false)) c = '_';
    }
    if (name.empty() || !is_c_name_char(name[0], true)) name = "song_" + name;
    if (is_c_keyword(name)) name += "_song";
    return name;
}

std::string song_c_source(const std::vector<std::uint8_t>& song_data, const std::string& name,
                          const std::string& made_from) {
    // As assembled at address 0 the base word is where the blocks start, less 8.
    const std::size_t blocks_at = song_data.size() < song_orders_offset + 1
                                      ? song_data.size()
                                      : std::min<std::size_t>(word_at(song_data, song_base_offset) + song_block_bytes,
                                                              song_data.size());
    // Zero when the blocks start at or before the order list's place, which keeps the unsigned
    // subtraction from wrapping.
    const std::size_t orders = blocks_at > song_orders_offset ? blocks_at - song_orders_offset : 0;
    const std::size_t block_bytes = song_data.size() - blocks_at;
    const std::string guard = "XM2TARV_SONG_" + name;
    std::string text;
    text += "/* " + made_from + " as xm2tarv's player reads it, for SDCC: #include it in one of the\n";
    text += " * program's files (or compile it), and play it with xm2tarv_play(&" + name + ") (xm2tarv.h).\n";
    text += " * Other files may declare it as extern const unsigned char " + name + "[]. */\n";
    text += "#ifndef " + guard + "\n#define " + guard + "\n\n";
    text += "const struct {\n";
    text += "    unsigned int tempo;                  /* a row lasts 2 x tempo ticks of the player */\n";
    text += "    const unsigned char *blocks_less_8;  /* block n is the 8 codes at blocks_less_8 + 8 n */\n";
    text += "    unsigned char orders[" + std::to_string(orders) + "];  /* a step's two block numbers, then 0 */\n";
    // C has no empty arrays, so without blocks the member, its initializer and its sizeof in the
    // base are all left out together.
    if (block_bytes > 0) {
        text += "    unsigned char blocks[" + std::to_string(block_bytes) + "];  /* eight rows' codes each */\n";
    }
    text += "} " + name + " = {\n";
    char tempo[16];
    std::snprintf(tempo, sizeof tempo, "0x%04x", song_data.size() < 2 ? 0u : word_at(song_data, 0));
    text += "    " + std::string(tempo) + ",\n";
    // The compiler lays the struct out without padding; the linker adds its address.
    const std::string blocks_end = block_bytes > 0 ? " - sizeof " + name + ".blocks" : "";
    // With 5 order bytes and 16 block bytes, SDCC's two-byte int and pointer make the struct 25
    // bytes: 25 - 16 - 8 = 1, and block 0 is at 1 + 8 = 9, just past the orders. The cast makes
    // the sums count bytes.
    text += "    (const unsigned char *)&" + name + " + sizeof " + name + blocks_end + " - 8,\n";
    text += "    {\n" + byte_lines(song_data, song_orders_offset, blocks_at, song_pair_bytes * 8) + "    }";
    if (block_bytes > 0) {
        text += ",\n    {\n" + byte_lines(song_data, blocks_at, song_data.size(), song_block_bytes) + "    }";
    }
    text += "\n};\n\n#endif\n";
    return text;
}
