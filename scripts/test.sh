#!/usr/bin/env bash
# Builds everything and runs every test. Used by CI through .ci/run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" test
build=${ZZ_BUILD_DIR:-$here/build}
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
# Tests and benchmarks on, whatever the demo's build left in the cache.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_WERROR=$werror \
  -DZZ_TESTS=ON -DZZ_BENCH=ON
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
"$here/scripts/sanitize.sh" "$build"
if [[ -x "$here/fuzz/run.sh" ]]; then
  "$here/fuzz/run.sh" "$build"
fi
