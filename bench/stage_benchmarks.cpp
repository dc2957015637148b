// The conversion stages one by one, on the benchmark modules, in memory.
#include "convert/conversion.h"
#include "bench/bench_songs.h"
#include "convert/engine_units.h"
#include "convert/row_stream.h"
#include "output/song_writer.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

namespace {

// The values index `names` in label and bound the DenseRange calls below, so they must stay
// consecutive from 0; image_of treats whatever is neither typical nor largest as widest.
enum song_kind { typical, largest, widest };

// Builds a module on first request and keeps it. The returned reference stays valid while other
// kinds are added, since a std::map does not move its elements.
const module_image& image_of(song_kind kind) {
    static std::map<song_kind, module_image> images;
    auto found = images.find(kind);
    if (found == images.end()) {
        const xm_builder::module_spec song = kind == typical   ? bench_songs::typical_song()
                                             : kind == largest ? bench_songs::largest_song()
                                                               : bench_songs::widest_song();
        const std::vector<std::uint8_t> bytes = xm_builder::build_module(song);
        found = images.emplace(kind, make_module_image(bytes.data(), bytes.size())).first;
    }
    return found->second;
}

// With no print function, emit drops its line, but only after formatting it, so that cost stays in
// the timings.
const message_sink quiet{};

// Call it after the timing loop, when iterations() is final. Bytes per second refer to the whole
// module image, even for stages that work on a stream or a converted song.
void label(benchmark::State& state, song_kind kind) {
    static const char* const names[] = {"typical", "largest", "widest"};
    state.SetLabel(names[kind]);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image_of(kind).bytes.size()));
}

void pattern_check(benchmark::State& state) {
    const auto kind = static_cast<song_kind>(state.range(0));
    const module_image& image = image_of(kind);
    const song_header header = *read_song_header(image);
    // The header is read beforehand so that only the check is timed; DoNotOptimize keeps the
    // compiler from dropping a call whose result goes unused.
    for (auto _ : state) benchmark::DoNotOptimize(check_song_patterns(image, header));
    label(state, kind);
}

void row_walk(benchmark::State& state) {
    const auto kind = static_cast<song_kind>(state.range(0));
    const module_image& image = image_of(kind);
    const song_header header = *read_song_header(image);
    const note_code_table codes = build_note_codes();
    for (auto _ : state) benchmark::DoNotOptimize(build_row_stream(image, header, codes, quiet));
    label(state, kind);
}

void block_packing(benchmark::State& state) {
    const auto kind = static_cast<song_kind>(state.range(0));
    const module_image& image = image_of(kind);
    // Built once, outside the loop; pack_blocks takes it as const and starts from an empty table,
    // so the iterations do equal work.
    const row_stream stream = build_row_stream(image, *read_song_header(image), build_note_codes(), quiet);
    for (auto _ : state) benchmark::DoNotOptimize(pack_blocks(stream, quiet));
    label(state, kind);
}

void source_text(benchmark::State& state) {
    const auto kind = static_cast<song_kind>(state.range(0));
    const conversion converted = convert_module(image_of(kind), quiet);
    const converted_song& song = converted.song;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_song_source(song));
    }
    label(state, kind);
}

void whole_conversion(benchmark::State& state) {
    const auto kind = static_cast<song_kind>(state.range(0));
    // Checks, tempo, rows, packing and text all count here, as does freeing the results after each
    // iteration.
    for (auto _ : state) {
        const conversion converted = convert_module(image_of(kind), quiet);
        const converted_song& song = converted.song;
        benchmark::DoNotOptimize(format_song_source(song));
    }
    label(state, kind);
}

}  // namespace

// DenseRange includes both ends, so the benchmark runs with 0, 1 and 2, which state.range(0) hands
// back as the song_kind.
BENCHMARK(pattern_check)->DenseRange(typical, widest)->Unit(benchmark::kMicrosecond);
BENCHMARK(row_walk)->DenseRange(typical, widest)->Unit(benchmark::kMicrosecond);
BENCHMARK(block_packing)->DenseRange(typical, widest)->Unit(benchmark::kMicrosecond);
BENCHMARK(source_text)->DenseRange(typical, widest)->Unit(benchmark::kMicrosecond);
BENCHMARK(whole_conversion)->DenseRange(typical, widest)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
