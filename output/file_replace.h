// Replacing an output file whole: the new content goes to a temporary file
// beside it, which takes the output's name only once complete, so a failed
// run never leaves a half-written file and an earlier one stays as it was.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

enum class file_mode {
    text,    // line ends as text files have them on the host (CR LF on Windows)
    binary,  // bytes as written
};

// Writes the content into an open file; false when a write failed.
using file_content_writer = std::function<bool(std::FILE* file)>;

// Replaces the file at `output` with what `write` puts into it; false when
// anything fails, with the output untouched and no temporary file left.
bool replace_file(const std::string& output, file_mode mode, const file_content_writer& write);
