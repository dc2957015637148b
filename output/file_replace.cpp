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
