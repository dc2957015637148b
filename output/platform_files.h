// What the systems the programs run on do differently with files and the
// console, kept in one place.
#pragma once

// Makes standard output carry bytes as written, for a WAV file sent through a
// pipe (Windows would otherwise turn every LF byte into CR LF).
void set_binary_standard_output();
