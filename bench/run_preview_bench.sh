#!/usr/bin/env bash
# Times the preview of a 3-minute, 8-channel song against sox writing a plain
# square wave of the same length, side by side under hyperfine, and measures
# the preview's peak memory on a 40-minute song against the module's size
# plus 8 MiB.
#
#   bench/run_preview_bench.sh [build folder]    (default: build-bench)
#
# The build folder must be configured with -DXM2TARV_BUILD_BENCHMARKS=ON.
# Needs Debian's hyperfine and sox.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-bench}"
for tool in hyperfine sox; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian: $tool)"; exit 1; }
done
cmake --build "$build" --target xm2tarv-preview make_bench_songs >/dev/null
songs="$(mktemp -d)"
trap 'rm -rf "$songs"' EXIT
"$build/make_bench_songs" "$songs"
preview="$(cd "$build" && pwd)/xm2tarv-preview"

# The song's length in seconds, from the report's first line.
seconds_of() {
  "$preview" "$1" "$songs/probe.wav" | sed -n 's/^Length: \([0-9]*\):\([0-9.]*\) .*/\1 \2/p' |
    awk '{ printf "%.1f", $1 * 60 + $2 }'
}

three="$songs/preview_3min.xm"
length=$(seconds_of "$three")
echo "preview_3min.xm: $length s"
# The default machine (the 48K), the others, the engine's units, and sox.
hyperfine --shell=none --warmup 3 --runs 20 --style basic \
  "$preview $three $songs/preview.wav" \
  "$preview --machine 128k $three $songs/preview.wav" \
  "$preview --machine plus3 $three $songs/preview.wav" \
  "$preview --machine pentagon $three $songs/preview.wav" \
  "$preview --machine ideal $three $songs/preview.wav" \
  "sox -n -r 44100 -b 16 -c 1 $songs/sox.wav synth $length square 1059" 2>/dev/null |
  grep -E 'Time|±|Benchmark|faster' || true

forty="$songs/preview_40min.xm"
echo "preview_40min.xm: $(seconds_of "$forty") s"
peak=$(/usr/bin/time -f %M "$preview" "$forty" "$songs/preview.wav" 2>&1 >/dev/null | tail -1)
size=$(stat -c %s "$forty")
echo "peak memory: $peak KiB; module size + 8 MiB: $(( size / 1024 + 8192 )) KiB"
