#!/usr/bin/env bash
# The shipped file (tools/dist.sh) against the plain build, on a private Xvfb:
#   dist_startup_vs_build    exec to the main window's first drawn frame of the shipped file,
#                            its installer already unpacked once, ÷ the plain build's
#                            (target: 1.1 or less)
#   dist_first_run_seconds   the shipped file's first run, unpacking included (no target)
# Environment: ZENTRAVO_BUILD_DIR (default build), BENCH_STARTUP_RUNS (default 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZENTRAVO_BUILD_DIR:-$root/build}
bash "$root/tools/dist.sh" >/dev/null
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j1 --target zentravo-setup >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/zentravo-dist-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/gtk-first-frame" "$root/bench/app/gtk_first_frame.c" $(pkg-config --cflags --libs gtk+-3.0)
mkdir "$work/run"
python3 "$root/bench/app/measure.py" --installer "$build/zentravo-setup" --peer "$work/gtk-first-frame" \
  --work "$work/run" --size-mib 2 --startup-runs "${BENCH_STARTUP_RUNS:-7}" --only dist \
  --dist "$root/dist/zentravo-setup"
