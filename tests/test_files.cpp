/*
 * Gives each test a folder of its own and runs programs in it through the POSIX shell, returning
 * their exit status and both output streams. SetUp makes the folder afresh and TearDown removes
 * it, while run_converter only picks the binary and leaves the work to run_program. Files are read
 * and written as binary, so tapes and snapshots compare byte for byte.
 */
#include "tests/test_files.h"

#include "builder/module_builder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace test_files {

void scratch_folder::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes, which would otherwise nest folders.
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps test processes that run at the same time apart.
    folder = std::filesystem::temp_directory_path() / ("xm2tarv-tests-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

void scratch_folder::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::remove(folder.parent_path(), ignored);  // only once it is empty
}

std::string scratch_folder::path_of(const std::string& name) const {
    return (folder / name).string();
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (!xm_builder::write_file(path.string(), bytes)) ADD_FAILURE() << "cannot write " << path;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and the quoting reopened: it's becomes 'it'\''s'.
            result += "'\\''";
        } else {
            result += c;
        }
    }
    return result + "'";
}

process_result run_converter(const std::filesystem::path& working_folder, const std::string& arguments,
                             const std::string& prelude) {
    return run_program(XM2TARV_BINARY, working_folder, arguments, prelude);
}

process_result run_program(const std::string& binary, const std::filesystem::path& working_folder,
                           const std::string& arguments, const std::string& prelude) {
    // The captured streams go beside the working folder, not into it, so a listing of the folder
    // never shows them.
    const std::filesystem::path out_file = working_folder.parent_path() / (working_folder.filename().string() + ".out");
    const std::filesystem::path err_file = working_folder.parent_path() / (working_folder.filename().string() + ".err");
    const std::string command = "cd " + quoted(working_folder.string()) + " && " + prelude + quoted(binary) + " " +
                                arguments + " >" + quoted(out_file.string()) + " 2>" + quoted(err_file.string());
    const int raw = std::system(command.c_str());
    process_result result;
    // system returns a wait status, not the exit code; -1 stands for a shell that did not exit
    // normally.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_text(out_file);
    result.err = read_text(err_file);
    std::filesystem::remove(out_file);
    std::filesystem::remove(err_file);
    return result;
}

}  // namespace test_files
