#!/usr/bin/env bash
# Runs a test program with a temporary directory of its own: CTest starts
# every test (and the listing of a suite's tests) through this script, so
# that no test finds its temporary files (the programs' $TMPDIR/zazidov-<uid>
# among them) cleared or changed by another test running beside it. The
# processes one test starts share its directory. The directory is made
# fresh under the TMPDIR CTest was given (/tmp when it is unset or empty)
# and removed when the test ends.
#
# Usage: own_tmpdir.sh PROGRAM [ARGUMENT...]
set -u
parent=${TMPDIR:-/tmp}
dir=$(mktemp -d "$parent/zz-test-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
TMPDIR=$dir "$@"
