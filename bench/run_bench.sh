#!/usr/bin/env bash
# Measures a conversion against copying the file: whole-process user-space
# instruction counts under callgrind for the converter, cp and md5sum on each
# benchmark module, their ratios, the converter's peak memory, how the count
# grows with the song, and wall-clock medians against cp with hyperfine.
#
#   bench/run_bench.sh [build folder]    (default: build-bench)
#
# The build folder must be configured with -DXM2TARV_BUILD_BENCHMARKS=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-bench}"
for tool in valgrind callgrind_annotate; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian: valgrind)"; exit 1; }
done
cmake --build "$build" --target xm2tarv make_bench_songs stage_benchmarks >/dev/null
songs="$(mktemp -d)"
trap 'rm -rf "$songs"' EXIT
"$build/make_bench_songs" "$songs"
converter="$(cd "$build" && pwd)/xm2tarv"

# Instructions executed in user space by the whole command, start-up included.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

printf '%-13s %9s %10s %9s %9s %8s %9s %9s %15s\n' module bytes converter cp md5sum "conv/cp" "conv/md5" "peak KiB" "size+4MiB KiB"
for song in typical largest_half largest widest; do
  file="$songs/$song.xm"
  conv=$(instructions "$converter" "$file")
  copy=$(instructions cp "$file" "$songs/copy")
  md5=$(instructions md5sum "$file")
  peak=$(/usr/bin/time -f %M "$converter" "$file" 2>&1 >/dev/null | tail -1)
  size=$(stat -c %s "$file")
  printf '%-13s %9s %10s %9s %9s %8s %9s %9s %15s\n' "$song" "$size" "$conv" "$copy" "$md5" \
    "$(ratio "$conv" "$copy")" "$(ratio "$conv" "$md5")" "$peak" "$(( size / 1024 + 4096 ))"
  eval "count_$song=$conv"
done
echo "growth: largest (256 positions) / largest_half (128 positions) = $(ratio "$count_largest" "$count_largest_half")"

if command -v hyperfine >/dev/null; then
  for song in typical largest widest; do
    hyperfine --shell=none --warmup 5 --runs 50 --style basic \
      "$converter $songs/$song.xm" "cp $songs/$song.xm $songs/copy" 2>/dev/null |
      grep -E 'Time|±|Benchmark' || true
  done
else
  echo "hyperfine not found (Debian: hyperfine); wall-clock medians skipped"
fi

echo "stage benchmarks:"
"$build/stage_benchmarks" --benchmark_min_time=0.2
