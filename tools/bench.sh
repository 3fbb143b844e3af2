#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the optimised programs (preset bench) and runs the benchmarks; none is part of the tests.
#   bash tools/bench.sh [--quick]            both, below
#   bash tools/bench.sh app [--quick] [--jelvane PATH]
#                                            the real program under Xvfb (bench/app_bench.py)
#   bash tools/bench.sh micro [ARGS...]      jelvane_bench (Google Benchmark; ARGS go to it)
set -euo pipefail
cd "$(dirname "$0")/.."
what=all
case "${1:-}" in
  app | micro | all) what=$1 && shift ;;
esac
bash tools/install-deps.sh >&2
cmake --preset bench >/dev/null
# Other builds may share the machine: no more than six jobs.
cmake --build build/bench -j6 >&2
if [ "$what" = micro ]; then
  exec build/bench/bench/jelvane_bench "$@"
fi
if [ "$what" = all ]; then
  build/bench/bench/jelvane_bench
fi
exec python3 bench/app_bench.py "$@"
