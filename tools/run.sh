#!/usr/bin/env bash
# Installs what is needed, builds the installer, and runs it with the given arguments
# (for example: bash tools/run.sh -downloadtype=3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target zentravo-setup
exec "$root/build/zentravo-setup" "$@"
