// Replacing an output keeps what a plain open-and-write kept: the link the
// user made, the file's permission bits, a file the user made read-only; and
// the temporary file is never opened through a name someone else planted.
#include "output/file_replace.h"

#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using test_files::folder_entries;
using test_files::read_text;

namespace fs = std::filesystem;

namespace {

bool put(const std::string& path, const std::string& text) {
    return replace_file(path, file_mode::binary, [&text](std::FILE* file) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    });
}

unsigned mode_of(const fs::path& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return 0;
    return static_cast<unsigned>(status.st_mode) & 07777u;
}

}  // namespace

class replaced_output : public test_files::scratch_folder {};

TEST_F(replaced_output, a_link_keeps_pointing_at_the_file_it_names_which_gets_the_new_content) {
    fs::create_directories(folder / "game" / "src");
    fs::create_directories(folder / "songs");
    test_files::write_text(folder / "game" / "src" / "song.asm", "the old song\n");
    // A relative link, and a chain of two links to it.
    fs::create_symlink("../game/src/song.asm", folder / "songs" / "song.asm");
    fs::create_symlink("songs/song.asm", folder / "first.asm");
    // A link that names no file yet.
    fs::create_symlink(folder / "game" / "src" / "new.asm", folder / "songs" / "new.asm");

    ASSERT_TRUE(put((folder / "songs" / "song.asm").string(), "one\n"));
    EXPECT_EQ(read_text(folder / "game" / "src" / "song.asm"), "one\n");
    ASSERT_TRUE(put((folder / "first.asm").string(), "two\n"));
    EXPECT_EQ(read_text(folder / "game" / "src" / "song.asm"), "two\n");
    ASSERT_TRUE(put((folder / "songs" / "new.asm").string(), "three\n"));
    EXPECT_EQ(read_text(folder / "game" / "src" / "new.asm"), "three\n");

    EXPECT_EQ(fs::read_symlink(folder / "songs" / "song.asm"), "../game/src/song.asm");
    EXPECT_EQ(fs::read_symlink(folder / "first.asm"), "songs/song.asm");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "songs" / "new.asm")));
    // No temporary file is left beside the links or the files.
    EXPECT_EQ(folder_entries(folder / "songs"), (std::vector<std::string>{"new.asm", "song.asm"}));
    EXPECT_EQ(folder_entries(folder / "game" / "src"), (std::vector<std::string>{"new.asm", "song.asm"}));
}

TEST_F(replaced_output, a_loop_of_links_is_a_failed_write) {
    fs::create_symlink("b.asm", folder / "a.asm");
    fs::create_symlink("a.asm", folder / "b.asm");
    EXPECT_FALSE(put((folder / "a.asm").string(), "never\n"));
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"a.asm", "b.asm"}));
}

TEST_F(replaced_output, an_existing_file_keeps_its_permissions_and_a_new_one_follows_the_umask) {
    test_files::write_text(folder / "shared.asm", "old\n");
    fs::permissions(folder / "shared.asm", fs::perms(0640));
    ASSERT_TRUE(put((folder / "shared.asm").string(), "new\n"));
    EXPECT_EQ(mode_of(folder / "shared.asm"), 0640u);

    const mode_t before = umask(027);
    const bool written = put((folder / "fresh.asm").string(), "new\n");
    umask(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(mode_of(folder / "fresh.asm"), 0640u);
    const bool again = put((folder / "fresh2.asm").string(), "new\n");
    ASSERT_TRUE(again);
    EXPECT_EQ(mode_of(folder / "fresh2.asm"), 0666u & ~static_cast<unsigned>(before));
}

TEST_F(replaced_output, a_link_planted_under_the_temporary_name_is_not_followed) {
    const std::string target = (folder / "song.asm").string();
    test_files::write_text(folder / "victim", "must stay\n");
    // Whoever may write to the folder can guess the first names and plant
    // links there: to a file of the user's, and to a name that would be created.
    std::vector<std::string> planted;
    for (unsigned attempt = 0; attempt < 3; ++attempt) {
        planted.push_back(temporary_name(target, attempt));
        fs::create_symlink(folder / (attempt == 0 ? "created" : "victim"), planted.back());
    }
    ASSERT_TRUE(put(target, "the song\n"));
    EXPECT_EQ(read_text(folder / "song.asm"), "the song\n");
    EXPECT_EQ(read_text(folder / "victim"), "must stay\n");
    EXPECT_FALSE(fs::exists(folder / "created"));
    for (std::size_t attempt = 0; attempt < planted.size(); ++attempt) {
        EXPECT_EQ(fs::read_symlink(planted[attempt]), folder / (attempt == 0 ? "created" : "victim"));
    }
    EXPECT_EQ(folder_entries(folder).size(), 2u + planted.size());
}

// The rights of a user other than root, for whom a read-only file must stay.
class read_only_output : public test_files::scratch_folder {
protected:
    void SetUp() override {
        scratch_folder::SetUp();
        if (geteuid() != 0) return;  // then the tests run as that user already
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs setpriv to drop root";
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        fs::permissions(folder, fs::perms::all);  // the other user may write to the folder
    }
    std::string as_user;
};

TEST_F(read_only_output, is_not_replaced_for_a_user_who_may_not_write_it) {
    xm_builder::module_spec song;
    song.channels = 2;
    song.orders = {0};
    song.patterns = {xm_builder::empty_pattern(8, 2)};
    test_files::write_bytes(folder / "song.xm", xm_builder::build_module(song));
    fs::permissions(folder / "song.xm", fs::perms(0644));
    test_files::write_text(folder / "song.asm", "kept\n");
    fs::permissions(folder / "song.asm", fs::perms(0444));

    // The other user may not reach the build folder (under /root, say): it runs a copy.
    const fs::path copy = folder.parent_path() / (folder.filename().string() + "-xm2tarv");
    fs::copy_file(XM2TARV_BINARY, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
    const test_files::process_result result =
        test_files::run_program(copy.string(), folder, "song.xm", as_user.empty() ? "" : "exec " + as_user);
    fs::remove(copy);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "Error: Can't write file song.asm\n");
    EXPECT_EQ(read_text(folder / "song.asm"), "kept\n");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"song.asm", "song.xm"}));

    // Root may write anything, as with a plain open.
    if (geteuid() == 0) {
        const test_files::process_result root = test_files::run_program(XM2TARV_BINARY, folder, "song.xm");
        EXPECT_EQ(root.status, 0);
        EXPECT_EQ(read_text(folder / "song.asm").rfind("module\n", 0), 0u);
        EXPECT_EQ(mode_of(folder / "song.asm"), 0444u);
    }
}

class output_kinds : public test_files::scratch_folder {};

TEST_F(output_kinds, a_file_is_replaced_and_anything_else_written_into) {
    test_files::write_text(folder / "song.wav", "old\n");
    fs::create_directory(folder / "folder.wav");
    ASSERT_EQ(mkfifo((folder / "fifo.wav").c_str(), 0644), 0);
    fs::create_symlink("fifo.wav", folder / "to_fifo.wav");
    fs::create_symlink("/dev/null", folder / "to_null.wav");
    fs::create_symlink("song.wav", folder / "to_song.wav");
    fs::create_symlink("none.wav", folder / "dangling.wav");
    fs::create_symlink("/dev/stdout", folder / "to_stdout.wav");
    // A descriptor of this process open on a regular file: its name is the open file, not a path to replace.
    std::FILE* open_file = std::fopen((folder / "song.wav").c_str(), "rb");
    ASSERT_NE(open_file, nullptr);
    const std::string descriptor = "/dev/fd/" + std::to_string(fileno(open_file));
    const std::string in_proc = "/proc/self/fd/" + std::to_string(fileno(open_file));
    struct named_kind {
        std::string name;
        output_kind kind;
    };
    const std::vector<named_kind> cases = {
        {path_of("new.wav"), output_kind::file},       {path_of("song.wav"), output_kind::file},
        {path_of("folder.wav"), output_kind::file},    {path_of("to_song.wav"), output_kind::file},
        {path_of("dangling.wav"), output_kind::file},  {path_of("fifo.wav"), output_kind::stream},
        {path_of("to_fifo.wav"), output_kind::stream}, {path_of("to_null.wav"), output_kind::stream},
        {"/dev/null", output_kind::stream},            {"/dev/stdout", output_kind::stream},
        {path_of("to_stdout.wav"), output_kind::stream}, {descriptor, output_kind::stream},
        {in_proc, output_kind::stream},
    };
    for (const named_kind& each : cases) {
        EXPECT_EQ(kind_of_output(each.name), each.kind) << each.name;
    }
    std::fclose(open_file);
}

TEST_F(output_kinds, a_stream_that_is_gone_is_a_failed_write_and_no_file_is_made) {
    EXPECT_FALSE(write_into_stream(path_of("gone.wav"), file_mode::binary, [](std::FILE*) { return true; }));
    EXPECT_TRUE(folder_entries(folder).empty());
}

TEST_F(output_kinds, one_file_under_two_names_is_the_same_file) {
    test_files::write_text(folder / "song.xm", "module\n");
    test_files::write_text(folder / "other.xm", "module\n");
    fs::create_symlink("song.xm", folder / "link.xm");
    fs::create_hard_link(folder / "song.xm", folder / "hard.xm");
    fs::create_directory(folder / "sub");
    EXPECT_TRUE(same_file(path_of("song.xm"), path_of("song.xm")));
    EXPECT_TRUE(same_file(path_of("song.xm"), path_of("sub/../song.xm")));
    EXPECT_TRUE(same_file(path_of("song.xm"), path_of("link.xm")));
    EXPECT_TRUE(same_file(path_of("hard.xm"), path_of("link.xm")));
    // The same bytes elsewhere, or a name of nothing, are other files.
    EXPECT_FALSE(same_file(path_of("song.xm"), path_of("other.xm")));
    EXPECT_FALSE(same_file(path_of("none.xm"), path_of("none.xm")));
}

TEST_F(output_kinds, streamed_pieces_reach_the_file_in_order_across_the_buffer) {
    std::string expected;
    std::FILE* file = std::fopen(path_of("long.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    streamed_file streamed = stream_into(file);
    // Pieces of awkward sizes, so the buffer fills in the middle of one, and
    // more than a mebibyte, so the disk is set writing on the way.
    std::vector<std::uint8_t> piece;
    for (std::size_t size = 1; expected.size() < (std::size_t{3} << 19); size = size * 7 % 100003 + 1) {
        piece.resize(size);
        for (std::size_t i = 0; i < size; ++i) piece[i] = static_cast<std::uint8_t>(expected.size() + i * 31);
        expected.append(piece.begin(), piece.end());
        ASSERT_TRUE(write_streamed(streamed, piece.data(), piece.size()));
    }
    ASSERT_TRUE(finish_streamed(streamed));
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_TRUE(read_text(folder / "long.bin") == expected);
}
