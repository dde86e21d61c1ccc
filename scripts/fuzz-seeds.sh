#!/usr/bin/env bash
# Runs every fuzz target over its committed seed corpus (fuzz/corpus/TARGET) for a bounded time.
#   scripts/fuzz-seeds.sh BIN_DIR [SECONDS_PER_TARGET]
# New inputs go to a scratch folder, so the committed seeds stay as they are; a crash leaves its
# input in BIN_DIR/../fuzz-artifacts/ and makes the exit status 1.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$(cd "$1" && pwd)"
seconds="${2:-20}"
artifacts="$bin/../fuzz-artifacts"
mkdir -p "$artifacts"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for seeds in "$here"/fuzz/corpus/*/; do
  target="$(basename "$seeds")"
  if [ ! -x "$bin/$target" ]; then
    echo "fuzz: $target was not built" >&2
    status=1
    continue
  fi
  mkdir -p "$scratch/$target"
  if "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts/$target-" "$scratch/$target" "$seeds" >"$scratch/$target.log" 2>&1; then
    echo "fuzz: $target $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$target.log" | grep -o '[0-9]*$') runs in ${seconds} s"
  else
    echo "fuzz: $target FAILED" >&2
    tail -n 40 "$scratch/$target.log" >&2
    status=1
  fi
done
exit $status
