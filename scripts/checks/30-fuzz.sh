#!/usr/bin/env bash
# The fuzz targets, 12 s each (all side by side) after replaying their regression
# inputs; fails on any finding and ends with each target's inputs, inputs a second, memory and
# coverage. A longer run is scripts/fuzz-long.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# All five at once: a short smoke run whose time is the same whatever the number of cores.
VISTREL_FUZZ_JOBS=5 exec "$top/scripts/fuzz-long" 12
