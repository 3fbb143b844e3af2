#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Jelvane and runs it; arguments go to jelvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh default >&2
exec build/default/src/app/jelvane "$@"
