// Replacing an output file whole: the new content goes to a temporary file
// beside it, which takes the output's name only once complete and on the
// disk, so a failed run or a power cut never leaves a half-written file and
// an earlier one stays as it was.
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

// The name of the `attempt`th temporary file for `target`, beside it. The
// target's name is folded into a short hash, so runs writing different files
// in one folder at once (a parallel make) try different names first, and a
// long name does not make a longer one.
std::string temporary_name(const std::string& target, unsigned attempt);

// Replaces the file at `output` with what `write` puts into it; false when
// anything fails, with the output untouched and no temporary file left.
// Through a symbolic link, the file the link names is replaced and the link
// stays. An existing file keeps its permission bits; one the user may not
// write is not replaced. The temporary file is created exclusively, never
// through a link planted under its name.
bool replace_file(const std::string& output, file_mode mode, const file_content_writer& write);
