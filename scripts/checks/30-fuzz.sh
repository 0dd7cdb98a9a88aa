#!/usr/bin/env bash
# The fuzz targets, 15 s each (side by side, one per core) after replaying their regression
# inputs; fails on any finding and ends with each target's inputs, inputs a second, memory and
# coverage. A longer run is scripts/fuzz-long.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exec "$top/scripts/fuzz-long" 15
