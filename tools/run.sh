#!/usr/bin/env bash
# Installs what is needed, builds the installer and runs the local demonstration: a download
# service and an analytics collector on 127.0.0.1, a demo package, and the installer pointed
# at them from build/demo/. With a display its window opens for you; without one (or with
# --headless) it runs on a private Xvfb and drives itself to the end, saving screenshots.
# Options: see `python3 tools/demo/demo.py --help`; arguments of the form -name=value go to
# the installer (for example: bash tools/run.sh -downloadtype=3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target zentravo-setup
exec python3 -B "$root/tools/demo/demo.py" "$@"
