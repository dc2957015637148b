// The build's tool for the C kit: holds engine/player.asm's opening comment
// to the player the build assembled from it, then writes that player as the
// sdasz80 module xm2tarv_module.s. It stops the build (status 1) on a
// figure that differs, or a player the linker could not place.
//
//   xm2tarv_player_kit engine/player.asm sdcc/xm2tarv_module.s
#include "engine/engine.h"
#include "tools/player_header.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: xm2tarv_player_kit player.asm xm2tarv_module.s\n";
        return 2;
    }
    const std::string source_path = argv[1];
    const std::string module_path = argv[2];
    std::ifstream source_file(source_path, std::ios::binary);
    std::ostringstream source;
    source << source_file.rdbuf();
    if (!source_file) {
        std::cerr << source_path << ": cannot be read\n";
        return 1;
    }
    const std::vector<std::string> faults = player_header_faults(source.str());
    for (const std::string& fault : faults) std::cerr << source_path << ": " << fault << "\n";
    if (!faults.empty()) return 1;
    const std::string module = player_module_source();
    if (module.empty()) {
        std::cerr << source_path << ": the player's moved bytes cannot be written as the linker's expressions\n";
        return 1;
    }
    std::ofstream out(module_path, std::ios::binary | std::ios::trunc);
    out << module;
    out.close();
    if (!out) {
        std::cerr << module_path << ": cannot be written\n";
        std::remove(module_path.c_str());
        return 1;
    }
    return 0;
}
