#!/usr/bin/env bash
# The installer as a whole program on a private Xvfb, each figure against a peer measured in
# the same run (bench/app/measure.py says how):
#   startup_vs_gtk        exec to the main window's first drawn frame ÷ a minimal GTK 3 program's
#                         (target: 1.5 or less); where the installer's time goes is printed
#                         as "# app: first frame: start and services +X ms, display +Y ms, ..."
#   e2e_vs_curl_md5sum    a whole installation of a 1 GiB package through the window ÷ curl
#                         fetching it from the same nginx plus md5sum (target: 1.25 or less)
#   install_peak_rss_mib  the installer's peak resident memory over that (target: 64 or less)
#   idle_cpu              CPU ÷ wall time of the installer resting on page 0 for 10 s
#                         (target: 0.01 or less)
#   silent_e2e_vs_curl_md5sum  the same installation unattended (-silent=true, no display), exec
#                         to exit ÷ curl plus md5sum of the same file (target: 1.15 or less)
#   a11y_overhead         exec to the first drawn frame with the accessibility bus running (screen
#                         readers' AT-SPI bus, the toolkit's bridge on) ÷ without it (target: 1.2
#                         or less; needs at-spi2-core, dbus-daemon and dbus-send, else it is left out)
# Needs Xvfb, xdotool, nginx, curl, md5sum, a C compiler and GTK 3's development files. The
# package (sparse, so it costs no disk) and each run's 1 GiB download live in a temporary
# folder under TMPDIR, removed at the end.
# Environment: ZENTRAVO_BUILD_DIR (default build), BENCH_SIZE_MIB (default 1024),
# BENCH_STARTUP_RUNS (default 7), BENCH_E2E_RUNS (default 3), BENCH_IDLE_SECONDS (default 10),
# BENCH_APP_ONLY (startup: only the start-up figure and where its time goes; silent: only the
# unattended figure; a11y: only the accessibility figure).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZENTRAVO_BUILD_DIR:-$root/build}

for tool in Xvfb xdotool curl md5sum python3 cc pkg-config; do
  command -v "$tool" >/dev/null || { echo "app.sh: $tool is missing" >&2; exit 1; }
done
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "app.sh: nginx is missing" >&2; exit 1; }
pkg-config --exists gtk+-3.0 || { echo "app.sh: GTK 3 development files are missing" >&2; exit 1; }

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j1 --target zentravo-setup >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/zentravo-app-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
cc -O2 -o "$work/gtk-first-frame" "$root/bench/app/gtk_first_frame.c" $(pkg-config --cflags --libs gtk+-3.0)

size_mib=${BENCH_SIZE_MIB:-1024}
need_kib=$(( (size_mib + 256) * 1024 * 2 ))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "app.sh: $work has $((free_kib / 1024)) MiB free; the bench needs about $((need_kib / 1024)) MiB" >&2
  exit 1
fi

mkdir "$work/run"
python3 "$root/bench/app/measure.py" --installer "$build/zentravo-setup" --peer "$work/gtk-first-frame" \
  --work "$work/run" --size-mib "$size_mib" --startup-runs "${BENCH_STARTUP_RUNS:-7}" \
  --e2e-runs "${BENCH_E2E_RUNS:-3}" --idle-seconds "${BENCH_IDLE_SECONDS:-10}" --only "${BENCH_APP_ONLY:-all}"
