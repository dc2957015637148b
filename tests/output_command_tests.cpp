// Where the programs' bytes land: never on the module they read, into a
// FIFO, a device or a descriptor's name as a plain write would, and a reader
// that goes away is a write error, not the end of the process.
#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::read_text;

namespace fs = std::filesystem;

namespace {

// Eight seconds of a held note: a WAV of 700 KB, far more than a pipe holds.
std::vector<std::uint8_t> held_note_song() {
    module_spec song;
    song.channels = 2;
    song.orders = {0};
    song.patterns = {empty_pattern(64, 2)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    return build_module(song);
}

std::string quoted_arguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) line += " " + test_files::quoted(argument);
    return line;
}

// A descriptor moved above the ones a child is given, closed on exec.
int kept_high(int descriptor) {
    const int high = fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
    close(descriptor);
    return high;
}

struct pipe_ends {
    int read = -1;
    int write = -1;
};

pipe_ends open_pipe() {
    int ends[2];
    if (pipe(ends) != 0) ADD_FAILURE() << "no pipe";
    return {kept_high(ends[0]), kept_high(ends[1])};
}

// Starts `binary` in `folder` with standard output on `out`, descriptor 3 on
// `third` (when not -1) and standard error into `err_file`, with SIGPIPE as
// the system sets it, whatever this process does with it.
pid_t start_program(const std::string& binary, const fs::path& folder, const std::vector<std::string>& arguments,
                    int out, int third, const fs::path& err_file) {
    std::vector<std::string> words{binary};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child != 0) return child;
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(folder.c_str()) != 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        (third >= 0 && dup2(third, 3) < 0)) {
        _exit(127);
    }
    std::signal(SIGPIPE, SIG_DFL);
    execv(binary.c_str(), argv.data());
    _exit(127);
}

// The exit status, or 128 and the signal that ended the process, as a shell shows it.
int wait_for(pid_t child) {
    int raw = 0;
    if (waitpid(child, &raw, 0) != child) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Reads until the end, or until `most` bytes have come.
std::string read_from(int descriptor, std::size_t most = std::string::npos) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < most) {
        const std::size_t want = std::min(sizeof buffer, most - bytes.size());
        const ssize_t got = read(descriptor, buffer, want);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

class program_output : public test_files::scratch_folder {
protected:
    void SetUp() override {
        scratch_folder::SetUp();
        test_files::write_bytes(folder / "song.xm", held_note_song());
        module = read_text(folder / "song.xm");
    }

    test_files::process_result preview(const std::vector<std::string>& arguments) {
        return test_files::run_program(XM2TARV_PREVIEW_BINARY, folder, quoted_arguments(arguments));
    }

    // The WAV and the report as the preview writes them into a file of its own.
    void write_reference() {
        const test_files::process_result made = preview({"song.xm", "reference.wav"});
        ASSERT_EQ(made.status, 0);
        wav = read_text(folder / "reference.wav");
        fs::remove(folder / "reference.wav");
        report = made.out.substr(0, made.out.rfind("Preview written"));
    }

    // Runs `binary` with standard output on `out` and descriptor 3 on `third`
    // (both closed here once the program has them), and reads what it writes
    // with `read_output` from `read_end` until that is done with it.
    template <typename Reader>
    int run_with(const std::string& binary, const std::vector<std::string>& arguments, int out, int third,
                 int read_end, Reader read_output) {
        const pid_t child = start_program(binary, folder, arguments, out, third, err_file());
        close(out);
        if (third >= 0) close(third);
        read_output(read_end);
        close(read_end);
        return wait_for(child);
    }

    // A file for a program's standard output beside the folder; a descriptor open on it.
    int lines_file() const {
        return kept_high(open(lines_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    }
    fs::path lines_path() const { return folder.parent_path() / (folder.filename().string() + ".lines"); }

    struct fifo_run {
        int status = -1;
        std::string got;  // what came through the FIFO
        std::string out;  // standard output
    };

    // Runs `binary`, reading the FIFO at `fifo` as it writes there. The FIFO
    // is open before the program starts, without waiting for a writer, so a
    // program that never opens it (that replaced it, say) ends the reading
    // when it exits rather than hanging the test.
    fifo_run run_reading_fifo(const std::string& binary, const std::vector<std::string>& arguments,
                              const fs::path& fifo) {
        fifo_run run;
        const int read_end = kept_high(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
        const int lines = lines_file();
        const pid_t child = start_program(binary, folder, arguments, lines, -1, err_file());
        close(lines);
        for (;;) {
            pollfd watch{read_end, POLLIN, 0};
            const int ready = poll(&watch, 1, 100);
            if (ready > 0 && (watch.revents & POLLIN) != 0) {
                char buffer[4096];
                const ssize_t got = read(read_end, buffer, sizeof buffer);
                if (got <= 0) break;
                run.got.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            // Linux gives POLLHUP only once a writer has come and gone.
            if (ready > 0 && (watch.revents & POLLHUP) != 0) break;
            int raw = 0;
            if (ready == 0 && waitpid(child, &raw, WNOHANG) == child) {
                run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
        }
        close(read_end);
        if (run.status < 0) run.status = wait_for(child);
        run.out = read_text(lines_path());
        return run;
    }

    // Runs `binary` with standard output on a pipe that no one reads any more.
    int run_into_closed_pipe(const std::string& binary, const std::vector<std::string>& arguments) {
        const pipe_ends out = open_pipe();
        close(out.read);
        const pid_t child = start_program(binary, folder, arguments, out.write, -1, err_file());
        close(out.write);
        return wait_for(child);
    }

    fs::path err_file() const { return folder.parent_path() / (folder.filename().string() + ".err"); }
    std::string err() const { return read_text(err_file()); }

    void TearDown() override {
        fs::remove(err_file());
        fs::remove(lines_path());
        scratch_folder::TearDown();
    }

    std::string module;
    std::string wav;
    std::string report;
};

struct module_name_case {
    const char* what;
    const char* program;           // "preview" or "tap"
    std::vector<std::string> arguments;
    const char* named;             // the output the error line names
};

}  // namespace

class module_as_output : public program_output {};

TEST_F(module_as_output, is_refused_under_any_name_before_anything_is_written) {
    fs::create_symlink("song.xm", folder / "link.wav");
    fs::create_symlink("link.wav", folder / "song.wav");  // the preview's own name for the output, two links away
    fs::create_hard_link(folder / "song.xm", folder / "hard.wav");
    fs::create_hard_link(folder / "song.xm", folder / "hard.tap");
    fs::create_symlink(folder / "song.xm", folder / "link.sna");
    const std::vector<std::string> before = folder_entries(folder);
    const std::vector<module_name_case> cases = {
        {"the same name", "preview", {"song.xm", "song.xm"}, "song.xm"},
        {"another spelling of the path", "preview", {"song.xm", "./song.xm"}, "./song.xm"},
        {"a link to the module", "preview", {"song.xm", "link.wav"}, "link.wav"},
        {"the output beside it, a chain of links to it", "preview", {"song.xm"}, "song.wav"},
        {"a hard link", "preview", {"song.xm", "hard.wav"}, "hard.wav"},
        {"a hard link as a tape", "tap", {"song.xm", "hard.tap"}, "hard.tap"},
        {"a link as a snapshot", "tap", {"song.xm", "link.sna"}, "link.sna"},
    };
    for (const module_name_case& each : cases) {
        SCOPED_TRACE(each.what);
#ifndef XM2TARV_TAP_BINARY
        if (std::string(each.program) == "tap") continue;
        const std::string binary = XM2TARV_PREVIEW_BINARY;
#else
        const std::string binary = std::string(each.program) == "tap" ? XM2TARV_TAP_BINARY : XM2TARV_PREVIEW_BINARY;
#endif
        const test_files::process_result result =
            test_files::run_program(binary, folder, quoted_arguments(each.arguments));
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out, "Error: The output " + std::string(each.named) + " is the module itself\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_text(folder / "song.xm"), module);
        EXPECT_EQ(folder_entries(folder), before);
    }
}

TEST_F(module_as_output, is_refused_when_standard_output_is_the_module) {
    const int appended = kept_high(open((folder / "song.xm").c_str(), O_WRONLY | O_APPEND));
    ASSERT_GE(appended, 0);
    const pid_t child = start_program(XM2TARV_PREVIEW_BINARY, folder, {"song.xm", "-"}, appended, -1, err_file());
    close(appended);
    EXPECT_EQ(wait_for(child), 255);
    EXPECT_EQ(err(), "Error: The output - is the module itself\n");
    EXPECT_EQ(read_text(folder / "song.xm"), module);
}

class stream_output : public program_output {};

TEST_F(stream_output, a_fifo_gets_what_a_file_gets_and_stays_a_fifo) {
    write_reference();
    ASSERT_EQ(mkfifo((folder / "fifo.wav").c_str(), 0644), 0);
    fs::create_symlink("fifo.wav", folder / "link.wav");
    for (const std::string name : {"fifo.wav", "link.wav"}) {
        SCOPED_TRACE(name);
        const fifo_run run = run_reading_fifo(XM2TARV_PREVIEW_BINARY, {"song.xm", name}, folder / "fifo.wav");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, report + "Preview written to " + name + "\n");
        EXPECT_TRUE(run.got == wav) << run.got.size() << " bytes of " << wav.size();
        EXPECT_TRUE(fs::is_fifo(folder / "fifo.wav"));
        EXPECT_TRUE(fs::is_symlink(folder / "link.wav"));
    }
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"fifo.wav", "link.wav", "song.xm"}));
#ifdef XM2TARV_TAP_BINARY
    ASSERT_EQ(test_files::run_program(XM2TARV_TAP_BINARY, folder, "song.xm reference.tap").status, 0);
    ASSERT_EQ(mkfifo((folder / "fifo.tap").c_str(), 0644), 0);
    const fifo_run run = run_reading_fifo(XM2TARV_TAP_BINARY, {"song.xm", "fifo.tap"}, folder / "fifo.tap");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Tape written to fifo.tap\n");
    EXPECT_TRUE(run.got == read_text(folder / "reference.tap"));
    EXPECT_TRUE(fs::is_fifo(folder / "fifo.tap"));
#endif
}

TEST_F(stream_output, a_descriptors_name_reaches_the_pipe_or_file_the_descriptor_holds) {
    write_reference();
    // Descriptor 3 a pipe; the lines on standard output, a file.
    const pipe_ends wav_pipe = open_pipe();
    std::string got;
    const int through_fd = run_with(XM2TARV_PREVIEW_BINARY, {"song.xm", "/dev/fd/3"}, lines_file(), wav_pipe.write,
                                    wav_pipe.read, [&](int read_end) { got = read_from(read_end); });
    EXPECT_EQ(through_fd, 0);
    EXPECT_TRUE(got == wav) << got.size() << " bytes of " << wav.size();
    EXPECT_EQ(read_text(lines_path()), report + "Preview written to /dev/fd/3\n");

    // /dev/stdout on a pipe: the WAV alone goes there, the lines to standard error.
    const pipe_ends out_pipe = open_pipe();
    const int through_stdout = run_with(XM2TARV_PREVIEW_BINARY, {"song.xm", "/dev/stdout"}, out_pipe.write, -1,
                                        out_pipe.read, [&](int read_end) { got = read_from(read_end); });
    EXPECT_EQ(through_stdout, 0);
    EXPECT_TRUE(got == wav) << got.size() << " bytes of " << wav.size();
    EXPECT_EQ(err(), report + "Preview written to /dev/stdout\n");

    // /dev/stdout on a file: written into that file, not replaced beside it.
    const test_files::process_result into_file = preview({"song.xm", "/dev/stdout"});
    EXPECT_EQ(into_file.status, 0);
    EXPECT_TRUE(into_file.out == wav) << into_file.out.size() << " bytes of " << wav.size();
    EXPECT_EQ(into_file.err, report + "Preview written to /dev/stdout\n");
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"song.xm"});
}

TEST_F(stream_output, a_device_node_stays_a_device) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a device node";
    // The null device, made here rather than risking the system's own.
    ASSERT_EQ(mknod((folder / "null.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    fs::create_symlink("null.wav", folder / "link.wav");
    for (const std::string name : {"null.wav", "link.wav"}) {
        SCOPED_TRACE(name);
        const test_files::process_result result = preview({"song.xm", name});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.substr(result.out.rfind("Preview")), "Preview written to " + name + "\n");
        EXPECT_TRUE(fs::is_character_file(folder / "null.wav"));
    }
#ifdef XM2TARV_TAP_BINARY
    ASSERT_EQ(mknod((folder / "null.tap").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const test_files::process_result tape = test_files::run_program(XM2TARV_TAP_BINARY, folder, "song.xm null.tap");
    EXPECT_EQ(tape.status, 0);
    EXPECT_EQ(tape.out, "Tape written to null.tap\n");
    EXPECT_TRUE(fs::is_character_file(folder / "null.tap"));
#endif
    EXPECT_EQ(read_text(folder / "song.xm"), module);
}

class reader_gone : public program_output {};

TEST_F(reader_gone, ends_the_wav_with_a_write_error_and_status_255) {
    write_reference();
    // The reader takes the first 100 bytes and goes away.
    const pipe_ends piped_out = open_pipe();
    std::string head;
    const int piped = run_with(XM2TARV_PREVIEW_BINARY, {"song.xm", "-"}, piped_out.write, -1, piped_out.read,
                               [&](int read_end) { head = read_from(read_end, 100); });
    EXPECT_EQ(piped, 255);
    EXPECT_EQ(head, wav.substr(0, 100));
    // The report is for a written preview: the one line says what happened.
    EXPECT_EQ(err(), "Error: Can't write file -\n");

    // The same through a descriptor's name; the error goes to standard output, a file here.
    const pipe_ends wav_pipe = open_pipe();
    const int named = run_with(XM2TARV_PREVIEW_BINARY, {"song.xm", "/dev/fd/3"}, lines_file(), wav_pipe.write,
                               wav_pipe.read, [&](int read_end) { head = read_from(read_end, 100); });
    EXPECT_EQ(named, 255);
    EXPECT_EQ(head, wav.substr(0, 100));
    EXPECT_EQ(read_text(lines_path()), "Error: Can't write file /dev/fd/3\n");
}

TEST_F(reader_gone, for_the_lines_alone_is_status_255_with_the_file_written) {
    write_reference();
    EXPECT_EQ(run_into_closed_pipe(XM2TARV_PREVIEW_BINARY, {"song.xm", "song.wav"}), 255);
    EXPECT_EQ(err(), "");
    EXPECT_TRUE(read_text(folder / "song.wav") == wav);
#ifdef XM2TARV_TAP_BINARY
    ASSERT_EQ(test_files::run_program(XM2TARV_TAP_BINARY, folder, "song.xm reference.tap").status, 0);
    EXPECT_EQ(run_into_closed_pipe(XM2TARV_TAP_BINARY, {"song.xm", "song.tap"}), 255);
    EXPECT_EQ(err(), "");
    EXPECT_EQ(read_text(folder / "song.tap"), read_text(folder / "reference.tap"));
#endif
}
