// The words a song's label may not be, each list from its tool's own
// documentation: pasmo's (pasmodoc.html: "the names of the Z80 mnemonics,
// registers and flag names, and of pasmo operands and assemble directives
// are reserved ... case insensitive", its lists of directives and
// operators), sjasmplus's (its documentation's "Assembly language",
// "Expressions" and "Pseudo-ops" chapters; it takes most of them as labels,
// but not at a line's start under --dirbol, and warns of operators), and
// C's as SDCC reads it (its manual's "Standard-Compliance": C90 to C2X,
// SDCC's own keywords all starting with a double underscore since 3.2.0).
#include "convert/label_names.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

// The Z80's registers and conditions, and the halves of IX and IY by every
// name the two assemblers give them.
const char* const registers[] = {
    "a",  "b",  "c",  "d",   "e",   "h",   "l",   "i",   "r",   "f",  "af", "bc", "de", "hl", "ix", "iy", "sp",
    "ixh", "ixl", "iyh", "iyl", "xh", "xl", "yh", "yl", "hx", "lx", "hy", "ly", "nz", "z",  "nc", "po",
    "pe", "p",  "m",
};

// The Z80's instructions, the undocumented SLL included (sjasmplus's SLI,
// EXA, MULUB and MULUW, which only it knows, it also takes as labels).
const char* const instructions[] = {
    "adc",  "add",  "and",  "bit",  "call", "ccf",  "cp",   "cpd",  "cpdr", "cpi",  "cpir", "cpl",  "daa",
    "dec",  "di",   "djnz", "ei",   "ex",   "exx",  "halt", "im",   "in",   "inc",  "ind",  "indr", "ini",
    "inir", "jp",   "jr",   "ld",   "ldd",  "lddr", "ldi",  "ldir", "neg",  "nop",  "or",   "otdr", "otir",
    "out",  "outd", "outi", "pop",  "push", "res",  "ret",  "reti", "retn", "rl",   "rla",  "rlc",  "rlca",
    "rld",  "rr",   "rra",  "rrc",  "rrca", "rrd",  "rst",  "sbc",  "scf",  "set",  "sla",  "sll",  "sli",
    "sra",  "srl",  "sub",  "xor",
};

// pasmo's directives, and sjasmplus's pseudo-ops, conditions, macros and
// structures.
const char* const directives[] = {
    // pasmo
    "db", "defb", "defl", "defm", "defs", "defw", "ds", "dw", "else", "end", "endif", "endm", "endp", "equ",
    "exitm", "if", "include", "incbin", "irp", "local", "macro", "org", "proc", "public", "rept",
    // sjasmplus
    "abyte", "abytec", "abytez", "align", "assert", "binary", "block", "bplist", "byte", "cspectmap", "d24", "dc",
    "dd", "defarray", "defd", "defdevice", "defg", "defh", "define", "defp", "dephase", "device", "dg", "dh", "disp",
    "display", "dm", "dp", "dup", "dword", "dz", "edup", "elseif", "emptytap", "emptytrd", "encoding", "endlua",
    "endmod", "endmodule", "endr", "ends", "endt", "endw", "ent", "export", "fpos", "hex", "hexend", "hexout", "ifdef",
    "ifn", "ifndef", "ifnused", "ifused", "inchob", "includelua", "inctrd", "insert", "labelslist", "lua",
    "mmu", "module", "opt", "outend", "output", "page", "phase", "relocate_end", "relocate_start", "relocate_table",
    "save3dos", "saveamsdos", "savebin", "savecdt", "savecpcsna", "savecpr", "savedev", "savehex", "savehob",
    "savenex", "savesna", "savetap", "savetrd", "setbp", "setbreakpoint", "shellexec", "size", "sldopt", "slot",
    "struct", "tapend", "tapout", "textarea", "undefine", "unphase", "while", "word",
};

// The operators written as words: pasmo's and sjasmplus's.
const char* const operators[] = {
    "nul", "defined", "mod", "shl", "shr", "eq", "ne", "lt", "le", "gt", "ge", "not", "high", "low",
    "norel", "exist", "sizeof", "pair", "u16", "abs",
};

// C's keywords as SDCC 4.2 reads them, as written (C is case-sensitive):
// C90's to C11's, and the four of C2X it knows under --std-c2x (it takes
// true, false, typeof, constexpr, nullptr and asm as names). The
// underscored ones of C99 and C11 (_Bool, _Atomic, ...) and all of SDCC's
// own (__at, __naked, __sfr, ...) fall under the reserved names below.
const char* const c_keywords[] = {
    "auto",     "break",    "case",    "char",     "const",         "continue",     "default",  "do",
    "double",   "else",     "enum",    "extern",   "float",         "for",          "goto",     "if",
    "int",      "long",     "register", "return",  "short",         "signed",       "sizeof",   "static",
    "struct",   "switch",   "typedef", "union",    "unsigned",      "void",         "volatile", "while",
    "inline",   "restrict", "alignas", "alignof",  "bool",          "static_assert",
};

// The player's own labels and the C header's names: the player's source
// (tarv_ and its entry points, the names a program sets), xm2tarv.h and
// the placed player (xm2tarv_, XM2TARV_).
const char* const player_names[] = {
    "play", "play_loop", "play_with", "play_with_stops", "player_workspace", "player_longest_row",
};
const char* const player_prefixes[] = {"tarv_", "xm2tarv_", "XM2TARV_"};

std::string lower_case(const std::string& word) {
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

template <std::size_t count>
bool listed(const char* const (&list)[count], const std::string& word) {
    return std::find_if(std::begin(list), std::end(list), [&word](const char* entry) { return word == entry; }) !=
           std::end(list);
}

// A letter or _ first, then letters, digits and _, up to 32.
bool is_label_shape(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && (i == 0 || c < '0' || c > '9')) return false;
    }
    return true;
}

// C keeps for the compiler every name of two underscores first, or one and
// a capital, and at file scope (where the song's .h puts it) every name of
// an underscore first; pasmo's --alocal makes those local, too.
bool is_c_reserved(const std::string& word) {
    return !word.empty() && word[0] == '_';
}

bool is_player_name(const std::string& word) {
    if (listed(player_names, word)) return true;
    return std::any_of(std::begin(player_prefixes), std::end(player_prefixes),
                       [&word](const char* prefix) { return word.rfind(prefix, 0) == 0; });
}

}  // namespace

bool is_reserved_name(const std::string& word) {
    const std::string lower = lower_case(word);
    return listed(registers, lower) || listed(instructions, lower) || listed(directives, lower) ||
           listed(operators, lower) || listed(c_keywords, word) || is_c_reserved(word) || is_player_name(word);
}

std::optional<run_error> label_name_error(const std::string& name) {
    if (!is_label_shape(name)) {
        return run_error{"Error: --label takes a name of letters, digits and _, not starting with a digit\n"};
    }
    for (const std::string& used : {name, name + "_blocks"}) {
        if (is_reserved_name(used)) {
            return run_error{"Error: --label " + name + ": " + used +
                             " is a word of pasmo, sjasmplus or C, or one of the player's own names\n"};
        }
    }
    return std::nullopt;
}
