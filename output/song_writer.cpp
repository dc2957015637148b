#include "output/song_writer.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

namespace {

// Appends `value` in lowercase hex with at least `min_digits` digits, as "%N.Nx" does.
void append_hex(std::string& text, std::uint32_t value, int min_digits) {
    static const char digits[] = "0123456789abcdef";
    char buffer[8];
    int count = 0;
    do {
        buffer[count++] = digits[value & 0x0F];
        value >>= 4;
    } while (value != 0);
    for (int pad = count; pad < min_digits; ++pad) text.push_back('0');
    while (count > 0) text.push_back(buffer[--count]);
}

// Appends "#" and the value in at least two hex digits; an order entry can reach 256.
void append_hex_byte(std::string& text, std::uint32_t value) {
    text.push_back('#');
    append_hex(text, value, 2);
}

// A name beside `output` that no file has yet, for writing the text before it
// replaces the output. The output's name is folded into a short hash, so runs
// converting different songs in one folder at once (a parallel make) pick
// different temporary files, and a long output name does not make a longer one.
std::filesystem::path temporary_name_for(const std::string& output) {
    const std::filesystem::path path(output);
    const std::size_t tag = std::hash<std::string>{}(path.filename().string());
    for (unsigned attempt = 0;; ++attempt) {
        const std::filesystem::path candidate =
            path.parent_path() / (".xm2tarv-" + std::to_string(tag % 1000000007u) + "-" +
                                  std::to_string(attempt) + ".tmp");
        std::error_code error;
        // After many leftovers, give up searching: opening the candidate reports the failure.
        if (attempt >= 100 || (!std::filesystem::exists(candidate, error) && !error)) return candidate;
    }
}

// Creates `path` in text mode and writes `text` into it; false on any failure.
bool write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.string().c_str(), "w");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return written && flushed && closed;
}

}  // namespace

std::string output_name_for(const std::string& input_path) {
    const std::size_t kept = input_path.size() < 2 ? 0 : input_path.size() - 2;
    return input_path.substr(0, kept) + "asm";
}

std::string format_song_source(std::int32_t tempo_word, const order_list& orders, const block_table& blocks) {
    std::string text;
    text.reserve(40 + orders.entries.size() * 13 + blocks.blocks.size() * 36);
    text += "module\n\tdw #";
    // The word is printed as the unsigned form of its 32 bits.
    append_hex(text, static_cast<std::uint32_t>(tempo_word), 4);
    text += "\n\tdw .p-8\n";
    // Entries are 1-based so that 0 can end the list; a stored 255 prints as #100.
    for (const order_entry& entry : orders.entries) {
        text += "\tdb ";
        append_hex_byte(text, entry.channel0 + 1u);
        text.push_back(',');
        append_hex_byte(text, entry.channel1 + 1u);
        text.push_back('\n');
    }
    text += "\tdb #00\n.p\n";
    for (const block& codes : blocks.blocks) {
        text += "\tdb ";
        for (std::size_t row = 0; row < codes.size(); ++row) {
            append_hex_byte(text, codes[row]);
            text.push_back(row + 1 < codes.size() ? ',' : '\n');
        }
    }
    return text;
}

bool write_song_source(const std::string& input_path, std::int32_t tempo_word, const order_list& orders,
                       const block_table& blocks) {
    const std::string output = output_name_for(input_path);
    const std::filesystem::path temporary = temporary_name_for(output);
    std::error_code error;
    if (!write_text_file(temporary, format_song_source(tempo_word, orders, blocks))) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, std::filesystem::path(output), error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}
