#include "output/song_writer.h"

#include "engine/song_data.h"
#include "output/file_replace.h"

#include <cstdio>
#include <cstring>

namespace {

// Writes `value` in lowercase hex with at least `min_digits` digits, as
// "%N.Nx" does, at `out`; returns the end of what it wrote (at most 8 digits).
char* put_hex(char* out, std::uint32_t value, int min_digits) {
    static const char digits[] = "0123456789abcdef";
    char buffer[8];
    int count = 0;
    do {
        buffer[count++] = digits[value & 0x0F];
        value >>= 4;
    } while (value != 0);
    for (int pad = count; pad < min_digits; ++pad) *out++ = '0';
    while (count > 0) *out++ = buffer[--count];
    return out;
}

// "#%2.2x" of every value an order entry or a code can print, 0 to 256, built
// once: the text of a large song is mostly these.
struct hex_byte_table {
    char text[257][4];   // "#xx", or "#100"
    std::uint8_t length[257];
};

const hex_byte_table& hex_bytes() {
    static const hex_byte_table table = [] {
        static const char digits[] = "0123456789abcdef";
        hex_byte_table built{};
        for (unsigned value = 0; value < 256; ++value) {
            built.text[value][0] = '#';
            built.text[value][1] = digits[value >> 4];
            built.text[value][2] = digits[value & 0x0F];
            built.length[value] = 3;
        }
        built.text[256][0] = '#';
        built.text[256][1] = '1';
        built.text[256][2] = '0';
        built.text[256][3] = '0';
        built.length[256] = 4;
        return built;
    }();
    return table;
}

// Writes "#%2.2x" of `value` at `out`; returns the end of what it wrote.
char* put_hex_byte(char* out, const hex_byte_table& table, unsigned value) {
    std::memcpy(out, table.text[value], 4);  // the fourth byte is overwritten after a short one
    return out + table.length[value];
}

// The text is made in pieces of this size and handed on one piece at a time,
// so even the largest song's source is never held whole.
constexpr std::size_t piece_size = 64 * 1024;
// The longest line: "\tdb " and eight "#xx," of a block.
constexpr std::size_t longest_line = 36;

struct text_pieces {
    const text_piece_sink& put;
    char* bytes;  // piece_size bytes, left uninitialised: every one is written before it is handed on
    std::size_t used = 0;
    bool failed = false;
};

// Hands on what the piece holds.
void flush_piece(text_pieces& pieces) {
    if (pieces.used != 0 && !pieces.failed) pieces.failed = !pieces.put(pieces.bytes, pieces.used);
    pieces.used = 0;
}

// Where the next line goes, with room for the longest one.
char* line_start(text_pieces& pieces) {
    if (piece_size - pieces.used < longest_line) flush_piece(pieces);
    return pieces.bytes + pieces.used;
}

void line_end(text_pieces& pieces, const char* end) {
    pieces.used = static_cast<std::size_t>(end - pieces.bytes);
}

char* put_text(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

}  // namespace

std::string output_name_with(const std::string& input_path, const std::string& extension) {
    const std::size_t kept = input_path.size() < 2 ? 0 : input_path.size() - 2;
    return input_path.substr(0, kept) + extension;
}

std::string output_name_for(const std::string& input_path) {
    return output_name_with(input_path, "asm");
}

song_labels song_labels_named(const std::string& name) {
    return song_labels{name, name + "_blocks"};
}

bool put_song_source(const converted_song& song, const text_piece_sink& put, const song_labels& labels) {
    // The blocks' label less one block: block n, counted from 1, at .p + 8 (n - 1).
    static_assert(song_block_bytes == 8, "the block base is written as .p-8");
    const order_list& orders = song.packed.orders;
    const block_table& blocks = song.packed.blocks;
    char piece[piece_size];
    text_pieces pieces{put, piece, 0, false};
    // The labels' lines are the only ones that may outgrow longest_line: each
    // is written into an emptied piece when it would not fit.
    const auto labelled_line_start = [&pieces](std::size_t length) {
        if (piece_size - pieces.used < length + longest_line) flush_piece(pieces);
        return pieces.bytes + pieces.used;
    };
    char* out = put_text(put_text(labelled_line_start(labels.song.size()), labels.song.c_str()), "\n\tdw #");
    // The word is printed as the unsigned form of its 32 bits.
    out = put_hex(out, static_cast<std::uint32_t>(song.tempo_word), 4);
    line_end(pieces, put_text(out, "\n"));
    out = put_text(labelled_line_start(labels.blocks.size()), "\tdw ");
    line_end(pieces, put_text(put_text(out, labels.blocks.c_str()), "-8\n"));
    const hex_byte_table& hex = hex_bytes();
    // Entries are 1-based so that 0 can end the list; a stored 255 prints as #100.
    for (const order_entry& entry : orders.entries) {
        out = line_start(pieces);
        std::memcpy(out, "\tdb ", 4);
        out = put_hex_byte(out + 4, hex, entry.channel0 + 1u);
        *out++ = ',';
        out = put_hex_byte(out, hex, entry.channel1 + 1u);
        *out++ = '\n';
        line_end(pieces, out);
    }
    out = put_text(labelled_line_start(labels.blocks.size()), "\tdb #00\n");
    line_end(pieces, put_text(put_text(out, labels.blocks.c_str()), "\n"));
    for (const block& codes : blocks.blocks) {
        out = line_start(pieces);
        std::memcpy(out, "\tdb ", 4);
        out += 4;
        for (std::size_t row = 0; row < codes.size(); ++row) {
            out = put_hex_byte(out, hex, codes[row]);
            *out++ = ',';
        }
        out[-1] = '\n';
        line_end(pieces, out);
    }
    flush_piece(pieces);
    return !pieces.failed;
}

std::string format_song_source(const converted_song& song, const song_labels& labels) {
    std::string text;
    put_song_source(song, [&text](const char* piece, std::size_t size) {
        text.append(piece, size);
        return true;
    }, labels);
    return text;
}

bool write_song_source(const std::string& input_path, const converted_song& song) {
    return replace_file(output_name_for(input_path), file_mode::text, [&](std::FILE* file) {
        return put_song_source(song, [file](const char* text, std::size_t size) {
            return std::fwrite(text, 1, size, file) == size;
        });
    });
}
