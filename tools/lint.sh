#!/usr/bin/env bash
# Checks that no include runs up the layers, every C and C++ file against the house format
# (.clang-format), and runs the fault-finding checks of .clang-tidy over src/. Exits non-zero
# on any upward include, difference or finding.
#   tools/lint.sh [build-dir]   a configured build (its compile_commands.json); default build/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cd "$root"
python3 tools/check_layers.py
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files as .clang-format says"
# The skin's artwork generator is built without the project's flags; the rest is in the build's
# compilation database.
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "^$root/src/.*\.cpp\$" > "$build/clang-tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$build/clang-tidy.log" | sort -u
  echo "clang-tidy: findings above (whole output in $build/clang-tidy.log)"
  exit 1
}
echo "clang-tidy: no findings in src/"
