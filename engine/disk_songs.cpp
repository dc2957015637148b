// The songs of a disk from their modules, and the disk's file made of them:
// what xm2tarv-tap --menu and the page both do.
#include "engine/disk.h"

#include "xm/module_reader.h"

namespace {

// The module's lines, each after its name.
message_sink prefixed(const std::string& name, const message_sink& sink) {
    // The lambda keeps its own copies of the name and the sink, so the result stays good after
    // both arguments are gone. A sink with no print function drops the line.
    return message_sink{[name, sink](const std::string& line) {
        if (sink.print) sink.print(name + ": " + line);
    }};
}

// The disk's file of `kind`, one of the machine files.
std::vector<std::uint8_t> disk_file(machine_file_kind kind, const disk_program& disk, const machine_spec& machine) {
    if (kind == machine_file_kind::tape) return disk_tape_file(disk);
    if (kind == machine_file_kind::snapshot) return disk_snapshot_file(disk);
    // Whatever is neither tape nor snapshot ends up here, so a new kind would come out as a .z80
    // until it gets its own test above.
    return disk_z80_snapshot_file(disk, machine.kind);
}

// A line for each song that had to lie where the ULA slows the Z80.
void warn_of_contended_songs(const disk_program& disk, const std::vector<disk_song>& songs,
                             const machine_spec& machine, const message_sink& sink) {
    for (std::size_t i = 0; i < songs.size(); ++i) {
        // A place and its song are matched by index alone, so `songs` must be the very list, in
        // the same order, that the disk was built from.
        if (!disk.places[i].contended) continue;
        emit(sink, "Warning: %s lies in contended memory on the %s (#%04X): its rows may start a few T-states late\n",
             songs[i].name.c_str(), machine.name, static_cast<unsigned>(disk.places[i].address));
    }
}

// The refusal of the request before any module is read: too many songs, or a .sna of a 128K.
std::optional<run_error> request_error(const disk_request& request) {
    // Exactly disk_most_songs names still pass.
    if (request.names.size() > disk_most_songs) {
        return run_error{format_line("Error: A disk holds at most %u songs, not %lu\n",
                                     static_cast<unsigned>(disk_most_songs),
                                     static_cast<unsigned long>(request.names.size()))};
    }
    if (request.kind == machine_file_kind::snapshot && request.machine->snapshot != snapshot_kind::sna) {
        // The refusal text is itself the format, so it has to take the machine's name as its one
        // argument.
        return run_error{format_line(tap_output_of(tap_output::snapshot).refusal, request.machine->name)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<disk_song> disk_song_of(const std::string& name, std::size_t index, const disk_module_load& load,
                                      const machine_spec& machine, player_call call, disk_song_length length,
                                      const message_sink& sink) {
    const message_sink own = prefixed(name, sink);
    // The loader gets the index, not the name, and writes through `own`, so that its messages
    // carry the module's name too.
    const loaded_conversion converted = load(index, own);
    std::optional<run_error> error = converted.error;
    // Asked only after a clean load, so a failed one keeps its own error and its song goes
    // unexamined.
    if (!error) error = check_playable(converted.song);
    if (error) {
        // The caller gets just nullopt and cannot tell why, so the reason has to be printed here.
        if (own.print) own.print(error->message);
        return std::nullopt;
    }
    disk_song song;
    song.data = assemble_song_data(converted.song);
    song.name = name;
    song.title = module_song_name(converted.image);
    // A module without a title is listed by its file: "music/tune.xm" gives "tune".
    if (song.title.empty()) song.title = tape_name_for(name);
    song.length = length(converted.song, machine, call);
    return song;
}

disk_file_made make_disk_file(const disk_request& request, const disk_module_load& load, disk_song_length length,
                              const message_sink& sink) {
    disk_file_made made;
    made.error = request_error(request);
    // On any early return `bytes` stays empty, so a caller must look at `error` before writing the
    // file.
    if (made.error) return made;
    const machine_spec& machine = *request.machine;
    std::vector<disk_song> songs;
    std::string failed;
    for (std::size_t i = 0; i < request.names.size(); ++i) {
        // The length is worked out for the same call that options.joystick asks of the disk below;
        // change the two together.
        const player_call call = request.joystick ? player_call::joystick : player_call::play;
        // A failure does not end the loop, so one run reports every module that will not convert.
        std::optional<disk_song> song = disk_song_of(request.names[i], i, load, machine, call, length, sink);
        if (song) songs.push_back(std::move(*song));
        // Moving the song out leaves the optional engaged, so this test still tells a failure from
        // a success. With a.xm and c.xm failing, `failed` becomes "a.xm, c.xm".
        if (!song) failed += (failed.empty() ? "" : ", ") + request.names[i];
    }
    // One failure refuses the whole disk. Past this point `songs` therefore has an entry for each
    // requested name, in the order of the request.
    if (!failed.empty()) {
        made.error = run_error{"Error: No disk written, as " + failed + " did not convert\n"};
        return made;
    }
    disk_options options;
    options.title = request.title;
    options.loop = request.loop;
    options.joystick = request.joystick;
    options.machine = machine.kind;
    const disk_build built = build_disk(songs, options);
    // The program is dereferenced below, so this test has to come first.
    if (built.error) {
        made.error = built.error;
        return made;
    }
    warn_of_contended_songs(*built.program, songs, machine, sink);
    made.bytes = disk_file(request.kind, *built.program, machine);
    made.songs = songs.size();
    made.places = disk_places_text(*built.program);
    return made;
}

std::string disk_written_line(const disk_file_made& made, const std::string& output) {
    return format_line("Disk of %u %s written to %s: %s\n", static_cast<unsigned>(made.songs),
                       made.songs == 1 ? "song" : "songs", output.c_str(), made.places.c_str());
}
