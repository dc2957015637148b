/*
 * Formats printf-style arguments into strings, measuring first and writing second, and passes
 * lines and places to the sink's callbacks, skipping a callback that is not set.
 */
#include "convert/messages.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string format_arguments(const char* format, std::va_list arguments) {
    std::va_list copy;
    // Measuring uses up the list it reads, so it gets the copy.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A failed format, a negative length, gives an empty string too.
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

std::string format_line(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = format_arguments(format, arguments);
    va_end(arguments);
    return text;
}

void emit(const message_sink& sink, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = format_arguments(format, arguments);
    va_end(arguments);
    if (sink.print) sink.print(text);
}

void tell_place(const message_sink& sink, const message_place& place) {
    if (sink.place) sink.place(place);
}
