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

#include <csignal>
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

void let_closed_pipes_fail_writes() {}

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

namespace {

// A named pipe's name: opening one to look at it would take one of its instances.
bool names_a_pipe(const std::string& path) {
    if (path.size() < 9) return false;
    std::string start = path.substr(0, 9);
    for (char& c : start) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return start == "\\\\.\\pipe\\";
}

// The file at `path` opened only to be looked at (links followed, a folder
// too); INVALID_HANDLE_VALUE when it cannot be.
HANDLE open_to_look_at(const std::string& path) {
    return CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The volume serial number and file index of an open file; false where the
// system keeps none (a pipe, a device).
bool identity_of(HANDLE handle, BY_HANDLE_FILE_INFORMATION& identity) {
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &identity) != 0;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& first, const BY_HANDLE_FILE_INFORMATION& second) {
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// The identity of the file at `path`; false when it has none.
bool identity_at(const std::string& path, BY_HANDLE_FILE_INFORMATION& identity) {
    const HANDLE handle = open_to_look_at(path);
    const bool known = identity_of(handle, identity);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return known;
}

}  // namespace

output_kind kind_of_output(const std::string& path) {
    if (names_a_pipe(path)) return output_kind::stream;
    const HANDLE handle = open_to_look_at(path);
    if (handle == INVALID_HANDLE_VALUE) return output_kind::file;
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ? output_kind::stream : output_kind::file;
}

std::FILE* open_stream_output(const std::string& path, bool text) {
    return _wfopen(wide(path).c_str(), text ? L"w" : L"wb");
}

bool same_file(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION one;
    BY_HANDLE_FILE_INFORMATION other;
    return identity_at(first, one) && identity_at(second, other) && same_identity(one, other);
}

bool same_as_standard_output(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION output;
    BY_HANDLE_FILE_INFORMATION named;
    return identity_of(GetStdHandle(STD_OUTPUT_HANDLE), output) && identity_at(path, named) &&
           same_identity(output, named);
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

void let_closed_pipes_fail_writes() {
    // The write then fails with EPIPE, which the program reports as a write error.
    std::signal(SIGPIPE, SIG_IGN);
}

void set_binary_standard_output() {}

std::FILE* open_for_reading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

namespace {

// The name the link at `path` points to, made relative to the link's folder;
// nothing when `path` is no link or its text cannot be read.
std::optional<std::string> link_target(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 256) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), &target[0], target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return is_absolute(target) ? target : folder_of(path) + target;
}

bool all_digits(const std::string& text, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Whether `path` is one of the names the system gives the process's own
// descriptors: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N,
// /proc/PID/fd/N. Opening one reaches what the descriptor holds; the text of
// its link (Linux's "pipe:[1234]") names no file.
bool names_a_descriptor(const std::string& path) {
    if (path == "/dev/stdout" || path == "/dev/stderr") return true;
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        const std::string prefix = folder;
        if (path.compare(0, prefix.size(), prefix) == 0) return all_digits(path, prefix.size(), path.size());
    }
    const std::string proc = "/proc/";
    const std::size_t fd = path.find("/fd/");
    return path.compare(0, proc.size(), proc) == 0 && fd != std::string::npos && all_digits(path, proc.size(), fd) &&
           all_digits(path, fd + 4, path.size());
}

// Whether `path`, or a link of the chain it starts, names one of the process's descriptors.
bool reaches_a_descriptor(const std::string& path) {
    std::optional<std::string> current = path;
    for (int link = 0; current && link <= most_links; ++link) {
        if (names_a_descriptor(*current)) return true;
        current = link_target(*current);
    }
    return false;
}

bool same_identity(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

std::optional<std::string> resolve_output_links(const std::string& path) {
    std::string current = path;
    for (int link = 0; link <= most_links; ++link) {
        const std::optional<std::string> next = link_target(current);
        if (!next) return current;
        current = *next;
    }
    return std::nullopt;
}

output_kind kind_of_output(const std::string& path) {
    struct stat status;
    // Nothing there yet, or a link to no file: a new file.
    if (stat(path.c_str(), &status) != 0) return output_kind::file;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return output_kind::stream;
    // /dev/stdout into a file is still the file standard output holds open.
    return reaches_a_descriptor(path) ? output_kind::stream : output_kind::file;
}

std::FILE* open_stream_output(const std::string& path, bool text) {
    // As the shell's `>` opens it, but never creating a file that is not there.
    const int descriptor = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    std::FILE* file = fdopen(descriptor, text ? "w" : "wb");
    if (file == nullptr) close(descriptor);
    return file;
}

bool same_file(const std::string& first, const std::string& second) {
    struct stat one;
    struct stat other;
    return stat(first.c_str(), &one) == 0 && stat(second.c_str(), &other) == 0 && same_identity(one, other);
}

bool same_as_standard_output(const std::string& path) {
    struct stat output;
    struct stat named;
    if (fstat(STDOUT_FILENO, &output) != 0 || stat(path.c_str(), &named) != 0) return false;
    return same_identity(output, named) && !S_ISCHR(output.st_mode) && !S_ISBLK(output.st_mode);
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
