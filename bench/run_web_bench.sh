#!/usr/bin/env bash
# Converting the largest song in the page against the native converter:
# the worker's own time for the conversion (median of 7) beside hyperfine's
# mean for a whole native `xm2tarv largest.xm` run. Goal: at most 3 times.
#
#   bench/run_web_bench.sh [native build folder] [page]
#
# The native folder must be configured with -DXM2TARV_BUILD_BENCHMARKS=ON
# (default build-bench); the page is build-web/xm2tarv.html by default. Needs
# hyperfine, Debian's chromium and firefox-esr, and `npm ci` run in web/tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-bench}"
page="$(realpath "${2:-build-web/xm2tarv.html}")"
cmake --build "$build" --target xm2tarv make_bench_songs >/dev/null
songs="$(mktemp -d)"
trap 'rm -rf "$songs"' EXIT
"$build/make_bench_songs" "$songs"
native_ms=$(hyperfine --shell=none --warmup 3 --runs 20 --export-json "$songs/native.json" \
  "$build/xm2tarv $songs/largest.xm" >/dev/null 2>&1 &&
  python3 -c "import json,sys; print('%.1f' % (json.load(open(sys.argv[1]))['results'][0]['mean'] * 1000))" "$songs/native.json")
page_ms=$(node bench/web_bench.mjs "$page" "$songs/largest.xm")
echo "largest.xm: native xm2tarv $native_ms ms, in the page $page_ms ms, ratio $(awk -v a="$page_ms" -v b="$native_ms" 'BEGIN { printf "%.2f", a / b }')"

# From choosing the 3-minute song to a drawn picture and a playable preview,
# in each browser, beside the native preview (48K, the page's default). Goal:
# under 1 s, and within 3 times native.
cmake --build "$build" --target xm2tarv-preview >/dev/null
preview_ms=$(hyperfine --shell=none --warmup 2 --runs 10 --export-json "$songs/preview.json" \
  "$build/xm2tarv-preview $songs/preview_3min.xm $songs/preview.wav" >/dev/null 2>&1 &&
  python3 -c "import json,sys; print('%.0f' % (json.load(open(sys.argv[1]))['results'][0]['mean'] * 1000))" "$songs/preview.json")
echo "preview_3min.xm: native xm2tarv-preview $preview_ms ms; in the page: $(node bench/web_preview_bench.mjs "$page" "$songs/preview_3min.xm") (ms)"

# From choosing the largest song to its drawn picture (the page draws it from
# the preview's plan while the WAV renders). Goal: under 1 s in each browser.
echo "largest.xm: in the page: $(node bench/web_preview_bench.mjs "$page" "$songs/largest.xm") (ms)"
