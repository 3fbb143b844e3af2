#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets (clang-fuzz preset) and runs each for SECONDS (default 45), starting
# from its seeds, failing on the first crash, leak, time-out or excess memory:
#   bash fuzz/run.sh [SECONDS]
# Crashing inputs are kept in build/clang-fuzz/fuzz-artifacts/NAME/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-45}"
fixtures="${JELVANE_FIXTURES_DIR:-$(cd .. && pwd)/shared/fixtures}"
# A clone of a local checkout takes them from beside its origin, as the tests do.
if [ ! -d "$fixtures" ] && origin="$(git config --get remote.origin.url 2>/dev/null)" &&
  [ -d "$origin/../shared/fixtures" ]; then
  fixtures="$(cd "$origin/../shared/fixtures" && pwd)"
fi

bash tools/build.sh clang-fuzz

# Files from other tools that make good seeds, beside our own in fuzz/corpus/NAME.
fixture_seeds() {
  case "$1" in
    document_reader) echo "$fixtures/keyed-archive" ;;
    hindenburg_merge) echo "$fixtures/hindenburg" ;;
    chapter_text) echo "$fixtures/psc" ;;
  esac
}

status=0
for program in build/clang-fuzz/fuzz/fuzz_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name="${program##*/fuzz_}"
  # New inputs go to a scratch folder, never into the checkout.
  work="$(mktemp -d)"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  extra="$(fixture_seeds "$name")"
  [ -n "$extra" ] && [ -d "$extra" ] && seeds+=("$extra")
  artifacts="build/clang-fuzz/fuzz-artifacts/$name"
  mkdir -p "$artifacts"
  echo "== fuzz_$name for ${seconds}s" >&2
  if ! "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "${seeds[@]}" \
      2> "$work.log"; then
    tail -n 60 "$work.log" >&2
    echo "fuzz_$name failed; the input is in $artifacts/" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work.log" >&2 || true
  fi
  rm -rf "$work" "$work.log"
done
exit "$status"
