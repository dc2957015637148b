// The message sink: every warning and error line the converter prints goes
// through one, so the run decides where lines end up and tests can read them.
#pragma once

#include <functional>
#include <string>

struct message_sink {
    std::function<void(const std::string& line)> print;  // receives one whole line, "\n" included
};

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
