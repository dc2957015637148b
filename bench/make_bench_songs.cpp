// Writes the benchmark modules into a folder: typical.xm, largest.xm,
// largest_half.xm (the first 128 positions of largest.xm), widest.xm, and for
// the preview preview_3min.xm and preview_40min.xm.
#include "bench/bench_songs.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench_songs folder\n");
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        const char* name;
        xm_builder::module_spec song;
    } songs[] = {
        {"typical.xm", bench_songs::typical_song()},
        {"largest.xm", bench_songs::largest_song(256)},
        {"largest_half.xm", bench_songs::largest_song(128)},
        {"widest.xm", bench_songs::widest_song()},
        {"preview_3min.xm", bench_songs::preview_song(23, 6)},
        {"preview_40min.xm", bench_songs::preview_song(156, 12)},
    };
    for (const auto& entry : songs) {
        const std::string path = folder + "/" + entry.name;
        if (!xm_builder::write_file(path, xm_builder::build_module(entry.song))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
