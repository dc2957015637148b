#!/usr/bin/env bash
# Times the preview of a 3-minute, 8-channel song against sox writing a plain
# square wave of the same length, side by side under hyperfine, prints each
# machine's mean time as a share of sox's (the 48K's goal: under 0.2), and
# measures the preview's peak memory on a 40-minute song against the
# module's size plus 8 MiB.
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
# The default machine (the 48K), the others, the engine's units, and sox,
# side by side in one run; then each one's mean time as a share of sox's.
hyperfine --shell=none --warmup 3 --runs 20 --style basic --export-csv "$songs/times.csv" \
  -n 48k "$preview $three $songs/preview.wav" \
  -n 128k "$preview --machine 128k $three $songs/preview.wav" \
  -n plus3 "$preview --machine plus3 $three $songs/preview.wav" \
  -n pentagon "$preview --machine pentagon $three $songs/preview.wav" \
  -n ideal "$preview --machine ideal $three $songs/preview.wav" \
  -n sox "sox -n -r 44100 -b 16 -c 1 $songs/sox.wav synth $length square 1059" 2>/dev/null |
  grep -E 'Time|±|Benchmark' || true
# The CSV's second column is each command's mean time in seconds.
awk -F, 'NR > 1 { name[NR] = $1; mean[NR] = $2; if ($1 == "sox") sox = $2 }
  END { for (i = 2; i <= NR; ++i) if (name[i] != "sox") printf "%s: %.3f of sox'"'"'s time\n", name[i], mean[i] / sox }' \
  "$songs/times.csv"

forty="$songs/preview_40min.xm"
echo "preview_40min.xm: $(seconds_of "$forty") s"
peak=$(/usr/bin/time -f %M "$preview" "$forty" "$songs/preview.wav" 2>&1 >/dev/null | tail -1)
size=$(stat -c %s "$forty")
echo "peak memory: $peak KiB; module size + 8 MiB: $(( size / 1024 + 8192 )) KiB"
