// The tape: a BASIC loader and the code block, and the names it goes by.
#include "engine/engine.h"

#include "engine/little_endian.h"
#include "engine/machine_parts.h"

// Builds a .tap image in memory, from single bytes up to whole blocks. A BASIC line is put
// together from tokens and numbers, then the loader and the player's code each go out as a header
// block followed by a data block, in the order the Spectrum reads them. Each block carries its
// length, flag and a check byte that makes the XOR of flag, data and check come to 0.
void put_tape_block(std::vector<std::uint8_t>& tape, std::uint8_t flag, const std::vector<std::uint8_t>& data) {
    put_word(tape, static_cast<unsigned>(data.size() + 2));
    tape.push_back(flag);
    std::uint8_t check = flag;
    for (const std::uint8_t byte : data) {
        tape.push_back(byte);
        check = static_cast<std::uint8_t>(check ^ byte);
    }
    tape.push_back(check);
}

std::vector<std::uint8_t> tape_header(std::uint8_t type, const std::string& name, std::size_t length,
                                      unsigned first, unsigned second) {
    std::vector<std::uint8_t> header{type};
    // The name field is always ten characters, cut or padded with spaces, which keeps the header
    // at 17 bytes.
    for (std::size_t i = 0; i < 10; ++i) {
        const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : ' ';
        header.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    put_word(header, static_cast<unsigned>(length));
    put_word(header, first);
    put_word(header, second);
    return header;
}

// BASIC wants the digits for the listing and, after 0x0E, the five-byte value it calculates with:
// 32768 gives its digits, then 0E 00 00 00 80 00. The value must fit 16 bits.
void put_basic_number(std::vector<std::uint8_t>& line, unsigned value) {
    for (const char digit : std::to_string(value)) line.push_back(static_cast<std::uint8_t>(digit));
    line.push_back(0x0E);
    line.push_back(0);
    line.push_back(0);
    put_word(line, value);
    line.push_back(0);
}

std::vector<std::uint8_t> basic_line(std::uint16_t number, std::vector<std::uint8_t> text) {
    text.push_back(0x0D);
    // The line number goes high byte first, unlike the length, which counts the text and its 0x0D
    // but not these four leading bytes.
    std::vector<std::uint8_t> line{static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number & 0xFF)};
    put_word(line, static_cast<unsigned>(text.size()));
    line.insert(line.end(), text.begin(), text.end());
    return line;
}

namespace {

// CLEAR comes first, to move BASIC's stack below what LOAD brings in. LOAD names no address, so
// the code goes where its header says.
std::vector<std::uint8_t> loader_program(std::uint16_t clear, std::uint16_t start) {
    constexpr std::uint8_t token_clear = 0xFD, token_load = 0xEF, token_code = 0xAF, token_randomize = 0xF9,
                           token_usr = 0xC0;
    std::vector<std::uint8_t> text{token_clear};
    put_basic_number(text, clear);
    for (const std::uint8_t byte : {std::uint8_t{':'}, token_load, std::uint8_t{'"'}, std::uint8_t{'"'}, token_code,
                                    std::uint8_t{':'}, token_randomize, token_usr}) {
        text.push_back(byte);
    }
    put_basic_number(text, start);
    return basic_line(loader_line, text);
}

}  // namespace

// One below the lower of tables and code: with 0xF600 and 0x8000 it gives 0x7FFF.
std::uint16_t loader_clear_for(const machine_program& program) {
    return static_cast<std::uint16_t>((program.workspace < program.address ? program.workspace : program.address) - 1);
}

std::string tape_name_for(const std::string& input_path) {
    const std::size_t slash = input_path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? input_path : input_path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A dot in first place is kept, or ".xm" would leave an empty name.
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

std::vector<std::uint8_t> tape_file(const machine_program& program, const std::string& name) {
    std::vector<std::uint8_t> tape;
    const std::vector<std::uint8_t> loader = loader_program(loader_clear_for(program), program.start);
    // The last two words make the loader start itself at its line and, by equalling the length,
    // say that no variables follow.
    put_tape_block(tape, tape_flag_header, tape_header(0, name, loader.size(), loader_line, static_cast<unsigned>(loader.size())));
    put_tape_block(tape, tape_flag_data, loader);
    put_tape_block(tape, tape_flag_header, tape_header(3, name, program.bytes.size(), program.address, 32768));
    put_tape_block(tape, tape_flag_data, program.bytes);
    return tape;
}
