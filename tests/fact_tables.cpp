// Prints one of the program's tables as tab-separated text, for the CI
// scripts and the page's tests, which ask it rather than keep a copy:
//   fact_tables machines    the machines (machines/machines.h)
//   fact_tables findings    the report's findings (preview/report.h)
//   fact_tables outputs     xm2tarv-tap's outputs (engine/tap_outputs.h)
#include "engine/tap_outputs.h"
#include "machines/machines.h"
#include "preview/report.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string table = argc == 2 ? argv[1] : "";
    std::string text;
    if (table == "machines") {
        text = machine_table_tsv();
    } else if (table == "findings") {
        text = finding_table_tsv();
    } else if (table == "outputs") {
        text = tap_output_table_tsv();
    } else {
        std::fputs("Usage: fact_tables machines|findings|outputs\n", stderr);
        return 1;
    }
    return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
