#include "output/file_replace.h"

#include "platform/platform_files.h"

#include <functional>

namespace {

// Names tried for the temporary file before giving up.
constexpr unsigned most_attempts = 100;

// Writes the content into the new file, makes it reach the disk and closes
// it; false on any failure. Only a file whose bytes are on the disk may take
// the old one's name: a rename that lands before the data would leave an
// empty file after a power cut.
bool write_and_close(std::FILE* file, const file_content_writer& write) {
    const bool written = write(file);
    const bool flushed = written && flush_to_disk(file);
    const bool closed = std::fclose(file) == 0;
    return written && flushed && closed;
}

}  // namespace

std::string temporary_name(const std::string& target, unsigned attempt) {
    const std::string folder = folder_of(target);
    const std::size_t tag = std::hash<std::string>{}(target.substr(folder.size()));
    return folder + ".xm2tarv-" + std::to_string(tag % 1000000007u) + "-" + std::to_string(attempt) + ".tmp";
}

bool replace_file(const std::string& output, file_mode mode, const file_content_writer& write) {
    // Through a link, the file it names is replaced and the link stays.
    const std::optional<std::string> target = resolve_output_links(output);
    if (!target) return false;
    const existing_output existing = look_at_output(*target);
    // A file the user made read-only is kept, as a plain open for writing would.
    if (existing.exists && !existing.may_write) return false;
    std::string temporary;
    created_file created;
    for (unsigned attempt = 0; attempt < most_attempts; ++attempt) {
        temporary = temporary_name(*target, attempt);
        created = create_new_file(temporary, mode == file_mode::text, existing);
        if (created.outcome != exclusive_create::name_taken) break;
    }
    if (created.outcome != exclusive_create::created) return false;
    if (!write_and_close(created.file, write) || !rename_over(temporary, *target)) {
        remove_file(temporary);
        return false;
    }
    sync_folder_of(*target);
    return true;
}

bool write_into_stream(const std::string& output, file_mode mode, const file_content_writer& write) {
    std::FILE* file = open_stream_output(output, mode == file_mode::text);
    if (file == nullptr) return false;
    // A pipe or a device keeps nothing for a flush to the disk to wait for.
    const bool written = write(file) && std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool write_output(const std::string& output, output_kind kind, file_mode mode, const file_content_writer& write) {
    return kind == output_kind::stream ? write_into_stream(output, mode, write) : replace_file(output, mode, write);
}

namespace {

constexpr std::size_t streamed_buffer = std::size_t{1} << 16;
// The disk is set writing a mebibyte at a time: a few hundred times for the
// longest preview.
constexpr std::size_t streamed_piece = std::size_t{1} << 20;

bool write_held(streamed_file& out) {
    const std::size_t size = out.held.size();
    if (size != 0 && std::fwrite(out.held.data(), 1, size, out.file) != size) return false;
    out.held.clear();
    out.since_start += size;
    if (out.since_start < streamed_piece) return true;
    out.since_start = 0;
    return start_writing_to_disk(out.file);
}

}  // namespace

streamed_file stream_into(std::FILE* file) {
    streamed_file out;
    out.file = file;
    out.held.reserve(streamed_buffer);
    return out;
}

bool write_streamed(streamed_file& out, const std::uint8_t* bytes, std::size_t size) {
    while (size != 0) {
        const std::size_t room = streamed_buffer - out.held.size();
        const std::size_t take = size < room ? size : room;
        out.held.insert(out.held.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (out.held.size() == streamed_buffer && !write_held(out)) return false;
    }
    return true;
}

bool finish_streamed(streamed_file& out) {
    return write_held(out);
}
