// The song source writer: names the output file and writes the song into it
// as assembler source text.
#pragma once

#include "convert/conversion.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The input path with its last two characters replaced by `extension`
// (song.xm and "wav" give song.wav); a path of fewer than two characters gives
// just the extension.
std::string output_name_with(const std::string& input_path, const std::string& extension);

// The source's name: the input path with its last two characters replaced by "asm".
std::string output_name_for(const std::string& input_path);

// Receives the source text a piece at a time; returning false stops the writing.
using text_piece_sink = std::function<bool(const char* text, std::size_t size)>;

// The source's two labels: the song's, and its blocks'. The converter's are
// `module` and the local `.p`.
struct song_labels {
    std::string song = "module";
    std::string blocks = ".p";
};

// Labels of the user's choice for a program that holds many songs: `name`
// and `name`_blocks, both global, so that no two songs' labels clash in any
// assembler (the same bytes once assembled).
song_labels song_labels_named(const std::string& name);

// Hands the whole source text to `put` in pieces of at most 64 KiB: label,
// tempo word, block base, order list, end mark, blocks. False when `put` failed.
bool put_song_source(const converted_song& song, const text_piece_sink& put, const song_labels& labels = {});

// The whole source text at once.
std::string format_song_source(const converted_song& song, const song_labels& labels = {});

// Writes the source beside the input through a temporary file that replaces the
// output only once complete; false when anything fails, with the output untouched.
bool write_song_source(const std::string& input_path, const converted_song& song);
