#!/usr/bin/env bash
# The README's order, run then install: the build the run command leaves must hold every file
# `cmake --install` takes from the build folder. A fresh folder is configured as the run command
# configures it and the commands of its build are only listed (ninja -t commands), so this takes
# seconds, not a build.
# Usage: run_build.sh <source folder>
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
"$src/scripts/build-program" "$build" -- -t commands >"$work/plan.txt" 2>&1 ||
  { cat "$work/plan.txt"; echo "FAIL: the run command's build cannot be listed"; exit 1; }

# Every file the install rules take from the build folder, as cmake_install.cmake names them.
grep -rh '^ *file(INSTALL ' --include=cmake_install.cmake "$build" |
  grep -oE '"'"$build"'/[^"]+"' | tr -d '"' | sort -u \
  >"$work/installed.txt"
[ -s "$work/installed.txt" ] || { echo "FAIL: no install rule takes a file from $build"; exit 1; }
missing=0
while read -r file; do
  rel=${file#"$build"/}
  # Made at configure time, or written by a command of the build (named in its command line,
  # absolute or relative to the build folder, quoted or not).
  if [ -e "$file" ] || grep -qE "(^|[ =<>'])($file|$rel)([ ']|$)" "$work/plan.txt"; then
    echo "ok: $rel"
  else
    echo "FAIL: the run command's build does not make $rel, which cmake --install installs"
    missing=1
  fi
done <"$work/installed.txt"
exit $missing
