#!/usr/bin/env bash
# Installs what is needed, builds, and runs the tests.
#   tools/test.sh                         plain build in build/, every test
#   tools/test.sh --sanitize address,undefined [--label REGEX]
#   tools/test.sh --sanitize thread --label 'foundation|download|install|analytics|^ui$'
#   tools/test.sh --sanitize address,undefined --skip-label 'whole'   every test but those labels
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=""
label=""
skip_label=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize="$2"; shift 2 ;;
    --label) label="$2"; shift 2 ;;
    --skip-label) skip_label="$2"; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
bash "$root/tools/install-deps.sh"
build="$root/build"
[ -z "$sanitize" ] || build="$root/build-$(echo "$sanitize" | tr ',' '-')"
launcher=()
if command -v ccache >/dev/null; then
  # Compiler cache keyed on paths relative to the checkout, so that another clone of the
  # same sources reuses what an earlier build compiled.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DZENTRAVO_SANITIZE="$sanitize" -DZENTRAVO_WERROR=ON "${launcher[@]}" >/dev/null
# With labels, only what their tests run is built (the configure step lists it per label).
targets=()
if [ -n "$label" ]; then
  mapfile -t targets < <(awk '{ print $1 }' "$build/label-targets.txt" | grep -E -- "$label" | while read -r name; do
    awk -v l="$name" '$1 == l { for (k = 2; k <= NF; k++) print $k }' "$build/label-targets.txt"
  done | sort -u)
  [ ${#targets[@]} -gt 0 ] || { echo "test.sh: no tests carry a label matching '$label'" >&2; exit 2; }
fi
cmake --build "$build" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"}
args=(--test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600)
[ -z "$label" ] || args+=(-L "$label")
[ -z "$skip_label" ] || args+=(-LE "$skip_label")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest "${args[@]}"
