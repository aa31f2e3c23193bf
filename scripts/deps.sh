#!/usr/bin/env bash
# Installs the Debian packages that are missing, when we are root. Safe to
# run again.
#
#   deps.sh        what building and running the programs needs (the demo)
#   deps.sh test   that and what the tests need: GoogleTest, the benchmarks'
#                  libraries, tmux, xmllint, the independent readers of the
#                  tables (Perl, Python, pgdbf), clang and libFuzzer
set -euo pipefail
pkgs=(build-essential cmake ninja-build libncurses-dev)
case "${1:-}" in
  "") ;;
  test)
    pkgs+=(pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
           libxml2-utils tmux python3 python3-dbfread libdbd-xbase-perl pgdbf
           clang-14 libfuzzer-14-dev) ;;
  *) echo "usage: deps.sh [test]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  else
    echo "missing Debian packages (run as root to install): ${missing[*]}" >&2
  fi
fi
