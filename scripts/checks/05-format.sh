#!/usr/bin/env bash
# Every C++ source of the program, its tests, benchmarks and fuzz targets is as the repository's
# .clang-format lays it out (Debian's clang-format). Lists the files that differ and fails.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null ||
  find app cli ui capture playback platform tests bench fuzz -name '*.cpp' -o -name '*.h')
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror --style=file "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "${#bad[@]} of ${#files[@]} files differ from .clang-format (clang-format -i FILE lays one out):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "${#files[@]} files laid out as .clang-format says"
