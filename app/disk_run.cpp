#include "app/disk_run.h"

#include "engine/disk.h"
#include "output/file_replace.h"
#include "preview/preview.h"

#include <cstdio>

namespace {

// The module's lines, each after its name.
message_sink prefixed(const std::string& name, const message_sink& sink) {
    return message_sink{[name, sink](const std::string& line) { sink.print(name + ": " + line); }};
}

// The song of the module at `path` for the disk, or nothing when it failed
// (its error printed after its name).
std::optional<disk_song> disk_song_of(const std::string& path, const std::string& output, const machine_spec& machine,
                                      const message_sink& sink) {
    const message_sink own = prefixed(path, sink);
    std::optional<run_error> error = module_as_output_error(path, output, false);
    loaded_conversion converted;
    if (!error) {
        converted = load_and_convert(path, own);
        error = converted.error;
    }
    if (!error) error = check_playable(converted.song);
    if (error) {
        report_error(own, *error);
        return std::nullopt;
    }
    disk_song song;
    song.data = assemble_song_data(converted.song);
    song.name = path;
    song.title = module_song_name(converted.image);
    if (song.title.empty()) song.title = tape_name_for(path);
    song.length = song_length_text(plan_preview(converted.song, longest_preview_samples, machine).summary);
    return song;
}

// The disk's file of `kind`, one of the machine files.
std::vector<std::uint8_t> disk_file(machine_file_kind kind, const disk_program& disk, const machine_spec& machine) {
    if (kind == machine_file_kind::tape) return disk_tape_file(disk);
    if (kind == machine_file_kind::snapshot) return disk_snapshot_file(disk);
    return disk_z80_snapshot_file(disk, machine.kind);
}

// A line for each song that had to lie where the ULA slows the Z80.
void warn_of_contended_songs(const disk_program& disk, const std::vector<disk_song>& songs,
                             const machine_spec& machine, const message_sink& sink) {
    for (std::size_t i = 0; i < songs.size(); ++i) {
        if (!disk.places[i].contended) continue;
        emit(sink, "Warning: %s lies in contended memory on the %s (#%04X): its rows may start a few T-states late\n",
             songs[i].name.c_str(), machine.name, static_cast<unsigned>(disk.places[i].address));
    }
}

}  // namespace

int run_disk(const disk_arguments& arguments, const message_sink& sink) {
    if (arguments.files.size() < 2) {
        return report_error(sink, run_error{"Error: --menu takes the modules, then the disk's " + machine_file_names() +
                                            "\n"});
    }
    const std::string& output = arguments.files.back();
    const std::optional<machine_file_kind> kind = machine_file_kind_for(output);
    if (!kind) {
        return report_error(sink, run_error{format_line("Error: The disk %s must end in %s\n", output.c_str(),
                                                         machine_file_names().c_str())});
    }
    const std::size_t modules = arguments.files.size() - 1;
    if (modules > disk_most_songs) {
        return report_error(sink, run_error{format_line("Error: A disk holds at most %u songs, not %lu\n",
                                                         static_cast<unsigned>(disk_most_songs),
                                                         static_cast<unsigned long>(modules))});
    }
    const machine_spec& machine = *arguments.machine;
    if (*kind == machine_file_kind::snapshot && machine.snapshot != snapshot_kind::sna) {
        return report_error(sink, run_error{format_line(tap_output_of(tap_output::snapshot).refusal, machine.name)});
    }
    std::vector<disk_song> songs;
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < modules; ++i) {
        std::optional<disk_song> song = disk_song_of(arguments.files[i], output, machine, sink);
        if (song) songs.push_back(std::move(*song));
        if (!song) failed.push_back(arguments.files[i]);
    }
    if (!failed.empty()) {
        std::string names;
        for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
        return report_error(sink, run_error{"Error: No disk written, as " + names + " did not convert\n"});
    }
    disk_options options;
    options.title = arguments.title ? *arguments.title : tape_name_for(output);
    options.loop = arguments.loop;
    options.machine = machine.kind;
    const disk_build built = build_disk(songs, options);
    if (built.error) return report_error(sink, *built.error);
    warn_of_contended_songs(*built.program, songs, machine, sink);
    const std::vector<std::uint8_t> bytes = disk_file(*kind, *built.program, machine);
    const bool written = write_output(output, kind_of_output(output), file_mode::binary, [&bytes](std::FILE* file) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
    if (!written) return report_error(sink, write_error(output));
    emit(sink, "Disk of %u %s written to %s: %s\n", static_cast<unsigned>(songs.size()), songs.size() == 1 ? "song" : "songs", output.c_str(),
         disk_places_text(*built.program).c_str());
    return exit_success;
}
