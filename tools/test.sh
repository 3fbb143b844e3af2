#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Jelvane and runs every test (tools/test.sh [PRESET], default unless named).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash tools/build.sh "$preset"
ctest --preset "$preset"
