#!/usr/bin/env bash
# The first command of the README: installs what building and running need
# when it is missing (as root), builds every program the menu can start and
# xbtool,
# creates the demo office in ./demo-office when it is not there yet and
# starts zazidov on it. The tests and their tools are the test command's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/jobs.sh"
"$here/scripts/deps.sh"
build=${ZZ_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZZ_TESTS=OFF -DZZ_BENCH=OFF >/dev/null
# kervil: the menu's Kervil export starts it; xbtool: the messages about a
# damaged index tell the user to run it.
cmake --build "$build" -j"$(zz_jobs)" --target zazidov zazidov-office kervil xbtool
office="$PWD/demo-office"
if [[ ! -e "$office/DANE/ZAZIDOV.DBF" ]]; then
  "$build/bin/zazidov-office" demo "$office"
fi
# Texts go to the terminal as UTF-8.
if [[ "$(locale charmap 2>/dev/null)" != "UTF-8" ]]; then
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
fi
exec "$build/bin/zazidov" "$office"
