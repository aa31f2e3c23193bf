#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one briefly under
# AddressSanitizer and UndefinedBehaviorSanitizer: a crash or any report of
# either fails the run. Skipped when clang or libFuzzer is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/jobs.sh"
jobs=$(zz_jobs)
# Beside the build directory given, as the sanitizer pass builds: a
# checkout that cannot be written stays as it is.
build=${1:-$here/build}-fuzz
probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! command -v clang++-14 >/dev/null ||
   ! echo "$probe" | clang++-14 -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  if [[ "${CI:-}" == "true" ]]; then
    echo "fuzz: clang-14 or libFuzzer missing (the test command installs them)" >&2
    exit 1
  fi
  echo "fuzz: clang-14 or libFuzzer missing, skipped"
  exit 0
fi
shopt -s nullglob
targets=("$here"/fuzz/*_fuzz.cc)
((${#targets[@]})) || { echo "fuzz: no targets"; exit 0; }
mkdir -p "$build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_FUZZ=ON -DZZ_TESTS=OFF -DZZ_BENCH=OFF -DZZ_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  name=$(basename "$t" .cc)
  if ! cmake --build "$build" --target "$name" -j"$jobs" >"$build/$name.build.log" 2>&1; then
    tail -n 40 "$build/$name.build.log"
    echo "fuzz: $name does not build"
    exit 1
  fi
  corpus="$here/fuzz/corpus/$name"
  work=$(mktemp -d)
  [[ -d "$corpus" ]] && cp -r "$corpus"/. "$work"/
  echo "fuzz: $name"
  log="$work.log"
  if ! "$build/bin/$name" -max_total_time=20 -rss_limit_mb=2048 "$work" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $name failed (the crashing input is named above)"
    exit 1
  fi
  tail -n 1 "$log"
  rm -rf "$work" "$log"
done
