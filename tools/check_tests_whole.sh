#!/usr/bin/env bash
# Runs GoogleTest programs of a build whole: every case of a program in one process, in a
# shuffled order. ctest runs each case in a process of its own, so a case that leaves state
# behind (an environment variable, the current folder, a signal mask, a singleton, files)
# for the next one goes unnoticed there; here it fails.
#
#   tools/check_tests_whole.sh <build-dir> [program-name-regex]
#
# The programs are the ones whose cases ctest knows, each run with the environment ctest
# gives its cases. ZENTRAVO_WHOLE_SEEDS="1 2 3" fixes the shuffle seeds; by default each
# program runs once with a random seed, printed so that a failing order can be run again.
# Each run has a temporary folder of its own (TMPDIR); whatever a run leaves in it fails
# the run.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <build-dir> [program-name-regex]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
pattern=${2:-}
seeds=${ZENTRAVO_WHOLE_SEEDS:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}

# One line per program: its path, its cases' working folder, then their environment,
# separated by tabs.
programs=$("${CTEST_COMMAND:-ctest}" --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, re, sys
pattern = sys.argv[1]
seen = {}
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not any(arg.startswith("--gtest_filter=") for arg in command[1:]):
        continue
    program = command[0]
    if program in seen or (pattern and not re.search(pattern, program.rsplit("/", 1)[-1])):
        continue
    props = {prop["name"]: prop["value"] for prop in test.get("properties", [])}
    seen[program] = [props.get("WORKING_DIRECTORY", program.rsplit("/", 1)[0])] + props.get("ENVIRONMENT", [])
for program, rest in seen.items():
    print("\t".join([program] + rest))
' "$pattern")
if [ -z "$programs" ]; then
  echo "no GoogleTest program in $build matches '${pattern}'" >&2
  exit 2
fi

failed=()
runs=0
while IFS=$'\t' read -r -a fields; do
  program=${fields[0]}
  workdir=${fields[1]}
  environment=("${fields[@]:2}")
  name=${program##*/}
  for seed in $seeds; do
    runs=$((runs + 1))
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/whole-$name-XXXXXX")
    echo "== $name (whole, shuffled with seed $seed)"
    started=$SECONDS
    status=0
    (cd "$workdir" &&
      env "${environment[@]}" TMPDIR="$scratch" "$program" --gtest_shuffle --gtest_random_seed="$seed" \
        --gtest_brief=1) || status=$?
    left=$(find "$scratch" -mindepth 1 -maxdepth 2 -print 2>/dev/null | head -20)
    if [ -n "$left" ]; then
      echo "$name left files in its temporary folder:" >&2
      echo "$left" >&2
      [ $status -ne 0 ] || status=1
    fi
    chmod -R u+rwx "$scratch" 2>/dev/null || true
    rm -rf "$scratch"
    echo "== $name: exit $status after $((SECONDS - started)) s"
    if [ $status -ne 0 ]; then
      echo "FAILED: $name whole with --gtest_shuffle --gtest_random_seed=$seed (exit $status)" >&2
      failed+=("$name:$seed")
    fi
  done
done <<<"$programs"

if [ ${#failed[@]} -gt 0 ]; then
  echo "${#failed[@]} of $runs whole runs failed: ${failed[*]}" >&2
  exit 1
fi
echo "$runs whole runs passed"
