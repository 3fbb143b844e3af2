#!/usr/bin/env bash
# Builds the optimised benchmark program and runs it; arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh bench >&2
exec build/bench/bench/jelvane_bench "$@"
