#!/bin/bash
# The Windows host test must fail, not skip, when Wine is there but its prefix cannot be made: runs
# it with a prefix path that is a plain file.
# Usage: win32_host_prefix_test.sh <win32_host_test.sh> <Voxilo.exe> <test app.dll>
set -u
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
: >"$scratch/wineprefix"
bash "$1" "$2" "$3" "$scratch" >"$scratch/out.txt" 2>&1
rc=$?
[[ $rc -eq 77 ]] && grep -q "Wine prefix" "$scratch/out.txt" && { cat "$scratch/out.txt"; echo "skipped instead of failing"; exit 1; }
[[ $rc -eq 77 ]] && { cat "$scratch/out.txt"; exit 77; } # no Windows host or no Wine here
if [[ $rc -ne 1 ]] || ! grep -q "FAIL: the Wine prefix" "$scratch/out.txt"; then
    cat "$scratch/out.txt"
    echo "expected the host test to fail on the prefix, it ended with $rc"
    exit 1
fi
exit 0
