#!/usr/bin/env bash
# The threaded parts (capture engine, playback device, the command line's writer, controllers
# above them) under ThreadSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=$top/build-tsan
# Line tables are all ThreadSanitizer's reports need, and build faster than full debug data.
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DVISTREL_TSAN=ON \
  -DVISTREL_BENCH=OFF >/dev/null
# Only the executables that hold threads-labelled tests: the rest gains nothing from TSan.
cmake --build "$dir" --target test_vfw test_mci test_crash crash_capture_helper test_cli \
  test_program test_ui_services test_colour test_sound
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/sanitizers/tsan.supp"
export QT_QPA_PLATFORM=offscreen
cd "$dir" && ctest -L threads -LE sound --no-tests=error --output-on-failure -j1 --timeout 900
# The sound tests on each server the test command started (VISTREL_SOUND_SERVERS: kind=address).
for server in ${VISTREL_SOUND_SERVERS:-}; do
  [ -n "${server#*=}" ] || { echo "no ${server%%=*} server"; exit 1; }
  PULSE_SERVER=${server#*=} VISTREL_SOUND_SERVER=${server%%=*} \
    ctest -L sound --no-tests=error --output-on-failure -j1 --timeout 900
done
