// xm2tarv-tap --menu: several modules on one music disk.
#pragma once

#include "app/console.h"

#include <optional>
#include <string>
#include <vector>

struct disk_arguments {
    std::vector<std::string> files;  // the modules, then the output
    std::optional<std::string> title;
    bool loop = false;
    bool joystick = false;
    const machine_spec* machine = nullptr;
};

// Converts each module (its lines prefixed by its name), lays out the disk
// and writes it; nothing is written unless every module converts and all
// fit. Returns the exit status.
int run_disk(const disk_arguments& arguments, const message_sink& sink);
