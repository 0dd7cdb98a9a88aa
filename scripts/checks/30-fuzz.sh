#!/usr/bin/env bash
# The fuzz targets, 20 s each after replaying their regression inputs; fails on any finding.
# A longer run is scripts/fuzz-long.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exec "$top/scripts/fuzz-long" 20
