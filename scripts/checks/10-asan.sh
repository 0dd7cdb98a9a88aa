#!/usr/bin/env bash
# The unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer (the clang build
# that the fuzz targets share, scripts/asan-build), the sound tests with them; not the tests
# under Xvfb (libxkbcommon-x11 reads past a buffer of its own as Qt connects).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
"$top/scripts/asan-build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
cd "$top/build-asan" && ctest -L 'unit|sound' -LE e2e --no-tests=error --output-on-failure -j2 --timeout 600
