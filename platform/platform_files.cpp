#include "platform/platform_files.h"

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <filesystem>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Links followed at most before a chain counts as a loop, as the system's own limit.
constexpr int most_links = 40;

bool is_absolute(const std::string& path) {
#if defined(_WIN32)
    return (path.size() > 0 && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
#else
    return !path.empty() && path[0] == '/';
#endif
}

#if defined(_WIN32)

std::wstring wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size);
    return result;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
    return result;
}

#endif

}  // namespace

std::string folder_of(const std::string& path) {
#if defined(_WIN32)
    const std::size_t slash = path.find_last_of("/\\:");
#else
    const std::size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

#if defined(_WIN32)

std::vector<std::string> program_arguments(int, char**) {
    // The ANSI argv cannot spell every name; the wide command line can.
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(narrow(words[i]));
    LocalFree(words);
    return arguments;
}

void prepare_console() {
    SetConsoleOutputCP(CP_UTF8);
}

void set_binary_standard_output() {
    _setmode(_fileno(stdout), _O_BINARY);
}

std::FILE* open_for_reading(const std::string& path) {
    return _wfopen(wide(path).c_str(), L"rb");
}

std::optional<std::string> resolve_output_links(const std::string& path) {
    std::string current = path;
    for (int link = 0; link <= most_links; ++link) {
        std::error_code error;
        const std::filesystem::path name(wide(current));
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(name, error))) return current;
        const std::filesystem::path target = std::filesystem::read_symlink(name, error);
        if (error) return current;
        const std::string next = narrow(target.wstring());
        current = is_absolute(next) ? next : folder_of(current) + next;
    }
    return std::nullopt;
}

existing_output look_at_output(const std::string& path) {
    existing_output output;
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return output;
    output.exists = true;
    output.may_write = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    return output;
}

created_file create_new_file(const std::string& path, bool text, const existing_output&) {
    created_file created;
    const int flags = _O_WRONLY | _O_CREAT | _O_EXCL | (text ? _O_TEXT : _O_BINARY);
    const int descriptor = _wopen(wide(path).c_str(), flags, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        created.outcome = errno == EEXIST ? exclusive_create::name_taken : exclusive_create::failed;
        return created;
    }
    created.file = _fdopen(descriptor, text ? "w" : "wb");
    if (created.file == nullptr) {
        _close(descriptor);
        _wremove(wide(path).c_str());
        return created;
    }
    created.outcome = exclusive_create::created;
    return created;
}

bool flush_to_disk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    const intptr_t handle = _get_osfhandle(_fileno(file));
    return handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

bool start_writing_to_disk(std::FILE* file) {
    return std::fflush(file) == 0;
}

bool rename_over(const std::string& from, const std::string& to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void sync_folder_of(const std::string&) {}

void remove_file(const std::string& path) {
    _wremove(wide(path).c_str());
}

#else

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

void prepare_console() {}

void set_binary_standard_output() {}

std::FILE* open_for_reading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

std::optional<std::string> resolve_output_links(const std::string& path) {
    std::string current = path;
    for (int link = 0; link <= most_links; ++link) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 256) + 1, '\0');
        const ssize_t length = readlink(current.c_str(), &target[0], target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return current;
        target.resize(static_cast<std::size_t>(length));
        current = is_absolute(target) ? target : folder_of(current) + target;
    }
    return std::nullopt;
}

existing_output look_at_output(const std::string& path) {
    existing_output output;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return output;
    output.exists = true;
    output.permissions = static_cast<unsigned>(status.st_mode) & 07777u;
    // The effective user's right, as an open for writing would judge it.
    output.may_write = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    return output;
}

created_file create_new_file(const std::string& path, bool text, const existing_output& keep) {
    created_file created;
    // O_EXCL with O_CREAT fails on any existing name, a dangling link included,
    // so a link planted under the name is never followed.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        created.outcome = errno == EEXIST ? exclusive_create::name_taken : exclusive_create::failed;
        return created;
    }
    const bool moded = !keep.exists || fchmod(descriptor, static_cast<mode_t>(keep.permissions)) == 0;
    created.file = moded ? fdopen(descriptor, text ? "w" : "wb") : nullptr;
    if (created.file == nullptr) {
        close(descriptor);
        unlink(path.c_str());
        return created;
    }
    created.outcome = exclusive_create::created;
    return created;
}

bool flush_to_disk(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool start_writing_to_disk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
#ifdef __linux__
    // Only a hint: where it fails, the flush at the end writes it all.
    sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return true;
}

bool rename_over(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void sync_folder_of(const std::string& path) {
    const std::string folder = folder_of(path);
    const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);
    close(descriptor);
}

void remove_file(const std::string& path) {
    unlink(path.c_str());
}

#endif
