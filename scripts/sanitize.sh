#!/usr/bin/env bash
# Builds every test suite and the programs they start with AddressSanitizer
# and UndefinedBehaviorSanitizer in a build directory of their own and runs
# every test that does not drive tmux (a program inside tmux writes its
# reports where no one reads them; those tests run in the plain build).
# Any report fails the run: a test's own process aborts on it, and a report
# of any process (the programs the tests start included) leaves a log file
# that this script looks for at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/jobs.sh"
jobs=$(zz_jobs)
# Absolute: the sanitizers' log path below it must lead to one place from
# every directory the tests start programs in.
build=$(realpath -m "${1:-$here/build}-asan")
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Both run times linked into each program: with GCC's shared ones the
# UndefinedBehaviorSanitizer's reports ignore log_path and go to standard
# error, where a test that expects its child to fail would not see them.
link_flags="$flags -static-libasan -static-libubsan"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Sanitized programs run several times slower than plain ones: listing a
# suite's tests and each test get more time than in the plain build.
# -O1 with line tables only: the reports still name file and line, and the
# sanitized build, the longest step of the test command, compiles in less
# time than at -O2 with full debug information. No NDEBUG: the asserts of
# every layer run here (the plain build keeps only the table layer's).
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Sanitized -DZZ_BENCH=OFF -DZZ_WERROR=ON \
  -DCMAKE_CXX_FLAGS_SANITIZED="-O1 -g1" \
  -DZZ_TESTS=ON -DZZ_TEST_DISCOVERY_TIMEOUT=300 -DZZ_TEST_TIMEOUT=1200 \
  "${launcher[@]}" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" >/dev/null
# A build with NDEBUG (flags left in the cache, a build type of its own)
# would pass over every assert without a word: the pass fails instead.
commands="$build/compile_commands.json"
if [[ ! -f "$commands" ]] || grep -q -- '-DNDEBUG' "$commands"; then
  echo "sanitizers: $build is built with NDEBUG (or without $commands): its asserts would not run" >&2
  exit 1
fi
SECONDS=0
cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 || { tail -n 60 "$build/build.log"; exit 1; }
echo "sanitizers: built in ${SECONDS} s"

# The tests that drive tmux (tests/support/tmux_session.h fails any other
# that does while ZZ_SANITIZER_PASS is set).
tmux_tests='^(Tmux|Zazidov|ZazidovExport|RegisterEndToEnd|PeriodsEndToEnd|PrintoutEndToEnd)\.'
tmux_tests+='|^OfficeCliTest\.OnATerminalThePasswordIsTypedTwiceUnseen$'

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ZZ_SANITIZER_PASS=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
echo "sanitizers: every suite but the tmux tests"
status=0
SECONDS=0
(cd "$build" && ctest -j"$jobs" --output-on-failure -E "$tmux_tests") || status=$?
echo "sanitizers: the suites ran in ${SECONDS} s"
shopt -s nullglob
found=("$reports"/*)
if ((${#found[@]})); then
  echo "sanitizers: ${#found[@]} report(s):"
  for f in "${found[@]}"; do
    echo "== $f"
    head -n 60 "$f"
  done
  status=1
fi
exit "$status"
