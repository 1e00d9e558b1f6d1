#!/usr/bin/env bash
# CPU time ÷ wall time of the installer's real main window (built-in skin) under Xvfb while
# its progress page's 26-frame animation (one frame every 30 ms) runs for 10 seconds. Prints
#   RESULT animation_cpu <fraction>      (target: 0.05 or less)
# Usage: bench/ui.sh [build folder] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
cmake --build "$build" --target zentravo-skin-animation-bench >/dev/null
# A private X server on the first free display from :140 on.
n=140
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
DISPLAY=":$n" NO_AT_BRIDGE=1 GDK_BACKEND=x11 "$build/zentravo-skin-animation-bench" "$seconds"
