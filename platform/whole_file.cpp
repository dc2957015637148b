// Reading a file whole, in chunks that grow, through the system's open.
#include "platform/platform_files.h"

namespace {

constexpr std::size_t read_chunk = 64 * 1024;

// The file's length by seeking to its end, or 0 when it has none (a pipe, a
// folder on some systems). Only a hint for the buffer: the read goes on to the end.
std::size_t length_hint(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long length = std::ftell(file);
    std::rewind(file);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// Reads the rest of `file` into the buffer `resize` keeps; false on a read
// error, or when the buffer cannot grow as far as the file.
bool read_to_end(std::FILE* file, const byte_room& resize) {
    std::size_t used = 0;
    // One more byte than the hint, so that a file of the expected length is
    // read in one call and seen to end without growing the buffer.
    std::size_t chunk = length_hint(file) + 1;
    for (;;) {
        if (chunk < read_chunk) chunk = read_chunk;
        std::uint8_t* const bytes = resize(used + chunk);
        if (bytes == nullptr) return false;
        const std::size_t got = std::fread(bytes + used, 1, chunk, file);
        used += got;
        if (got < chunk) break;
        chunk = used;  // it grew: read on, doubling the buffer
    }
    resize(used);
    return std::ferror(file) == 0;
}

}  // namespace

whole_file_read read_whole_file(const std::string& path, const byte_room& resize) {
    std::FILE* file = open_for_reading(path);
    if (file == nullptr) return whole_file_read::cant_open;
    // The seek only sizes the buffer: a folder or a pipe reports no usable
    // length, and a file may change size underneath, so reading goes to the end.
    const bool read = read_to_end(file, resize);
    std::fclose(file);
    return read ? whole_file_read::done : whole_file_read::cant_read;
}
