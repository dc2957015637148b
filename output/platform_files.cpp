/*
 * Switches standard output to binary mode on Windows; elsewhere does nothing.
 */
#include "output/platform_files.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

void set_binary_standard_output() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}
