#include "output/file_replace.h"

#include <filesystem>
#include <system_error>

namespace {

// A name beside `output` that no file has yet, for writing the content before
// it replaces the output. The output's name is folded into a short hash, so
// runs writing different files in one folder at once (a parallel make) pick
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

// Creates `path` and writes the content into it; false on any failure.
bool write_new_file(const std::filesystem::path& path, file_mode mode, const file_content_writer& write) {
    std::FILE* file = std::fopen(path.string().c_str(), mode == file_mode::text ? "w" : "wb");
    if (file == nullptr) return false;
    const bool written = write(file);
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return written && flushed && closed;
}

}  // namespace

bool replace_file(const std::string& output, file_mode mode, const file_content_writer& write) {
    const std::filesystem::path temporary = temporary_name_for(output);
    std::error_code error;
    if (!write_new_file(temporary, mode, write)) {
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
