// What the systems the programs run on do differently with files, names and
// the console, kept in this one place. Every path here is UTF-8 text on every
// system: on Windows it is turned into the system's UTF-16 names, so a file
// may have a name in any script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv);

// Lets the console show UTF-8 text as it is (names in any script).
void prepare_console();

// Lets a write to a closed pipe fail as any other failed write does, where the
// system would otherwise end the process for it (SIGPIPE on POSIX; Windows has none).
void let_closed_pipes_fail_writes();

// Makes standard output carry bytes as written, for a WAV file sent through a
// pipe (Windows would otherwise turn every LF byte into CR LF).
void set_binary_standard_output();

// The folder part of `path` up to and with its last separator, or "" for a bare name.
std::string folder_of(const std::string& path);

// Opens `path` for reading bytes; nullptr when it cannot be opened.
std::FILE* open_for_reading(const std::string& path);

// What reading a whole file came to.
enum class whole_file_read {
    done,
    cant_open,  // the file could not be opened
    cant_read,  // it opened, but reading it to its end failed (a folder, an I/O error, no memory)
};

// The caller's buffer for a whole file: resize(n) makes it n bytes long,
// keeping those already in it, and gives its start, or nullptr when it
// cannot grow so far.
using byte_room = std::function<std::uint8_t*(std::size_t size)>;

// Reads the file at `path` to its end into the buffer `resize` keeps
// (platform/whole_file.cpp).
whole_file_read read_whole_file(const std::string& path, const byte_room& resize);

// The file a written output really lands in: `path`, or, when `path` is a
// symbolic link or a chain of them, the file the last one names (which need
// not exist yet). Nothing when the chain does not end (a loop).
std::optional<std::string> resolve_output_links(const std::string& path);

// How an output takes its bytes, from what its name reaches once links are followed.
enum class output_kind {
    file,    // a regular file or no file yet (or a folder, which no write reaches): replaced whole
    stream,  // a device, a FIFO, a socket or a name of one of the process's own descriptors
             // (/dev/stdout, /dev/fd/N; NUL, CON or a pipe on Windows): written into as it is
};

output_kind kind_of_output(const std::string& path);

// Opens `path`, an output of kind `stream`, for writing as a plain open would:
// nothing is created or renamed. Nullptr when it cannot be opened.
std::FILE* open_stream_output(const std::string& path, bool text);

// Whether `first` and `second` both exist and are one file, whatever their
// names: through links, hard links or another case of the letters (by device
// and inode; by volume serial number and file index on Windows).
bool same_file(const std::string& first, const std::string& second);

// Whether `path` is the file, pipe or FIFO standard output writes to, so that
// bytes written there would mix with the lines printed to standard output. A
// device (a terminal, /dev/null) does not count: nothing kept mixes there.
bool same_as_standard_output(const std::string& path);

// What is known of an output about to be replaced.
struct existing_output {
    bool exists = false;
    bool may_write = true;          // the user may write it (root may write anything)
    unsigned permissions = 0;       // its permission bits, where the system has them
};

// Looks at the file at `path`, links not followed.
existing_output look_at_output(const std::string& path);

enum class exclusive_create {
    created,
    name_taken,  // something, a link included, already has the name: try another
    failed,
};

struct created_file {
    exclusive_create outcome = exclusive_create::failed;
    std::FILE* file = nullptr;  // open for writing, text or binary, when created
};

// Creates a new file at `path` for writing, never opening an existing file or
// following a link there. It gets `permissions` where `keep` says so, and
// otherwise the usual mode of a new file (0666 less the umask).
created_file create_new_file(const std::string& path, bool text, const existing_output& keep);

// Makes what was written to `file` reach the disk: the C library's buffer,
// then the system's (fsync; FlushFileBuffers on Windows). False when either fails.
bool flush_to_disk(std::FILE* file);

// Hands what was written to `file` so far to the system and, where it can
// (Linux), sets the disk writing it without waiting, so that a long file's
// flush_to_disk finds little left to do. False when the hand-over fails.
bool start_writing_to_disk(std::FILE* file);

// Moves `from` onto `to`, replacing the file there in one step; false when it
// fails. On Windows the move is written through before it returns.
bool rename_over(const std::string& from, const std::string& to);

// Makes the names in the folder of `path` reach the disk, so that a rename
// into it survives a power cut (POSIX; on Windows rename_over already wrote it
// through). Where the folder cannot be synced nothing more can be done.
void sync_folder_of(const std::string& path);

// Removes the file at `path`, if it can.
void remove_file(const std::string& path);
