#!/usr/bin/env bash
# Runs every benchmark: each bench/<area>/run.sh is called with the folder of the optimised
# binaries as its first argument. Usage: bench/run.sh BIN_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:?usage: bench/run.sh BIN_DIR}"
bin="$(cd "$bin" && pwd)"
status=0
for script in "$here"/*/run.sh; do
  [ -f "$script" ] || continue
  echo "== $(basename "$(dirname "$script")")"
  bash "$script" "$bin" || status=1
done
exit $status
