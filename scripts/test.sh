#!/usr/bin/env bash
# Sets up, builds and runs every test; the last lines are CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600
