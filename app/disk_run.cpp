/*
 * Makes one disk from several modules: it checks the names and the output's ending, fills a
 * disk_request, lets make_disk_file fetch each module through the load callback, and writes the
 * finished bytes in one go. A refusal or a failed conversion returns before write_output is
 * called, so it leaves an existing output alone.
 */
#include "app/disk_run.h"

#include "engine/disk.h"
#include "output/file_replace.h"
#include "preview/preview.h"

#include <cstdio>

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
    disk_request request;
    // The size check above keeps end() - 1 valid: "a.xm b.xm d.tap" gives the modules a.xm and
    // b.xm.
    request.names.assign(arguments.files.begin(), arguments.files.end() - 1);
    request.title = arguments.title ? *arguments.title : tape_name_for(output);
    request.loop = arguments.loop;
    request.joystick = arguments.joystick;
    request.machine = arguments.machine;
    request.kind = *kind;
    const disk_module_load load = [&request, &output](std::size_t index, const message_sink& own) {
        loaded_conversion converted;
        // Each module is compared with the output before it is loaded; a match stays in
        // converted.error and skips the load.
        converted.error = module_as_output_error(request.names[index], output, false);
        if (!converted.error) converted = load_and_convert(request.names[index], own);
        return converted;
    };
    const disk_file_made made = make_disk_file(request, load, song_length_on, sink);
    if (made.error) return report_error(sink, *made.error);
    const bool written = write_output(output, kind_of_output(output), file_mode::binary, [&made](std::FILE* file) {
        return std::fwrite(made.bytes.data(), 1, made.bytes.size(), file) == made.bytes.size();
    });
    if (!written) return report_error(sink, write_error(output));
    emit(sink, "%s", disk_written_line(made, output).c_str());
    return exit_success;
}
