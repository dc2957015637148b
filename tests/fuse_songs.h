// The songs the Fuse check plays, written with the module builder: the check
// song (a held note for the warble, then a new note every row over three
// octaves), a game song's kind of gaps and hits, a slow one of long notes
// and long silences, and a longer one of held notes over quiet passages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The names `fuse_compare write` takes, in the order CI plays them.
std::vector<std::string> fuse_song_names();

// The module of that name; empty for a name it does not know.
std::vector<std::uint8_t> fuse_song(const std::string& name);
