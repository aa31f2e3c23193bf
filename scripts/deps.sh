#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# they are missing and we are root. Safe to run again.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev
      libncurses-dev libxml2-dev libxml2-utils libsqlite3-dev tmux
      python3 python3-dbfread libdbd-xbase-perl pgdbf
      clang-14 libfuzzer-14-dev)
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
