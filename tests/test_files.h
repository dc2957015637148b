// File and process helpers shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_files {

// A folder of its own for each test, removed when the test ends.
class scratch_folder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path folder;
    // Path of `name` inside the folder, as a string.
    std::string path_of(const std::string& name) const;
};

std::string read_text(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::filesystem::path& path, const std::string& text);

// Names of the entries of a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

struct process_result {
    int status = -1;  // the exit status, 0 to 255
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `binary` with `arguments` (already quoted) from `working_folder`,
// after the shell commands of `prelude`.
process_result run_program(const std::string& binary, const std::filesystem::path& working_folder,
                           const std::string& arguments, const std::string& prelude = "");

// Runs the converter binary.
process_result run_converter(const std::filesystem::path& working_folder, const std::string& arguments,
                             const std::string& prelude = "");

// Single-quotes a path for the shell.
std::string quoted(const std::string& text);

}  // namespace test_files
