// The message sink: every warning and error line the converter prints goes
// through one, so the run decides where lines end up and tests can read them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// Where in the song a warning points: its order position, the row in that
// position's pattern, and the channel (none for a whole pattern's warning);
// and what it warns of, as its line says it before the place.
struct message_place {
    std::size_t position = 0;
    std::size_t row = 0;
    std::optional<std::size_t> channel;
    const char* what = "";
};

struct message_sink {
    std::function<void(const std::string& line)> print;  // receives one whole line, "\n" included
    // When set, told the place of each warning that names one, just before its line.
    std::function<void(const message_place& place)> place = {};
};

// Tells the sink the place the next warning line names.
void tell_place(const message_sink& sink, const message_place& place);

#if defined(__GNUC__)
#define XM2TARV_PRINTF_LIKE(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define XM2TARV_PRINTF_LIKE(format_index, first_arg)
#endif

// Formats one line printf-style.
std::string format_line(const char* format, ...) XM2TARV_PRINTF_LIKE(1, 2);

// Formats one line printf-style and hands it to the sink.
void emit(const message_sink& sink, const char* format, ...) XM2TARV_PRINTF_LIKE(2, 3);
