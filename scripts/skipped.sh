#!/usr/bin/env bash
# Prints every test function that skipped itself (QSKIP) in the log of a ctest run (Testing/Temporary/LastTest.log), with its reason
# and place, so that a new skip cannot hide behind "100% tests passed". Usage: skipped.sh LOG
set -uo pipefail
echo "== skipped test functions"
grep -A1 -E '^SKIP +: ' "$1" | grep -v -- '^--$' | sed 's/^/   /' || echo "   none"
