#!/usr/bin/env bash
# Builds everything and runs every test. Used by CI through .ci/run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" test
build=${ZZ_BUILD_DIR:-$here/build}
# Tests and benchmarks on, whatever the demo's build left in the cache, and
# warnings as errors, as in each build below (the sanitizers', the fuzz
# targets').
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_WERROR=ON \
  -DZZ_TESTS=ON -DZZ_BENCH=ON
source "$here/scripts/jobs.sh"
jobs=$(zz_jobs)
# A step that fails does not stop the run: the steps after it still say
# what they find, and the run fails at the end, naming each step that
# failed. The lint first (seconds): the house rules the compiler does not
# keep (the layers' includes; what the results' own check cannot see).
failed=()
python3 "$here/scripts/lint.py" "$here" || failed+=(lint)
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600) || failed+=(ctest)
"$here/scripts/sanitize.sh" "$build" || failed+=(sanitizers)
if [[ -x "$here/fuzz/run.sh" ]]; then
  "$here/fuzz/run.sh" "$build" || failed+=(fuzz)
fi
if ((${#failed[@]})); then
  echo "test: failed: ${failed[*]}" >&2
  exit 1
fi
