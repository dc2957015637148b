// Replacing an output file whole: the new content goes to a temporary file
// beside it, which takes the output's name only once complete and on the
// disk, so a failed run or a power cut never leaves a half-written file and
// an earlier one stays as it was.
#pragma once

#include "platform/platform_files.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

// Writes what `write` puts into the existing output at `output`, a device, a
// FIFO or a descriptor's name (output_kind::stream), as a plain open for
// writing would: nothing is created, replaced or renamed. False when the open
// or a write failed.
bool write_into_stream(const std::string& output, file_mode mode, const file_content_writer& write);

// Writes the output as its kind says: a file is replaced whole (replace_file),
// a stream written into (write_into_stream). The caller asks kind_of_output
// once and writes its content to suit the kind.
bool write_output(const std::string& output, output_kind kind, file_mode mode, const file_content_writer& write);

// Writes a long file's pieces through a buffer far larger than the C
// library's, so that it takes a few hundred system calls rather than
// thousands, and sets the disk writing them every so often as it goes, so
// that the flush before the file takes its name has little left to wait for.
struct streamed_file {
    std::FILE* file = nullptr;
    std::vector<std::uint8_t> held;  // written to the file when full and at the end
    std::size_t since_start = 0;     // bytes since the disk was last set writing
};

streamed_file stream_into(std::FILE* file);

// Writes the piece; false when a write failed.
bool write_streamed(streamed_file& out, const std::uint8_t* bytes, std::size_t size);

// Writes what is still held; false when that failed. Needed before the file
// is closed or written in any other way.
bool finish_streamed(streamed_file& out);
