#!/usr/bin/env bash
# Usage-analytics benchmark: time of encoding one batch of 30 installer records into the
# POST body (gzip level 9 + base64 + percent-encoding) divided by the time of plain zlib
# gzip level 9 of the same bytes, measured in the same run (median of 9 rounds).
# Prints "RESULT encode_vs_gzip <ratio>"; the target is 1.3 or less.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZENTRAVO_BENCH_BUILD:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j2 --target analytics_encode_bench >/dev/null
"$build/bench/analytics/analytics_encode_bench"
