#!/usr/bin/env bash
# Before and after: the same benchmark drivers of two builds (e.g. main and a branch), on the
# same 3-minute file, interleaved by hyperfine so both meet the same machine load. Prints the
# ratio of the means and of the CPU time (user+system), new over old, per path.
# Usage: bench/compare.sh OLD_BIN_DIR NEW_BIN_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_two_builds compare zelvo-wm2wav "$@"
runs="${RUNS:-10}"

three_minutes "$work/3min.wav"
lame --quiet -b 192 "$work/3min.wav" "$work/3min.mp3"
ffmpeg -v error -y -i "$work/3min.wav" -c:a wmav2 -b:a 128k "$work/3min.wma"
oggenc -Q "$work/3min.wav" -o "$work/3min.ogg"

compare() {  # compare NAME OLD_COMMAND NEW_COMMAND
  hyperfine --warmup 1 --runs "$runs" --style none --export-json "$work/c.json" \
    -n old "$2" -n new "$3" >/dev/null
  python3 - "$work/c.json" "$1" <<'PY'
import json, sys
o, n = json.load(open(sys.argv[1]))["results"]
oc, nc = o['user'] + o['system'], n['user'] + n['system']
print(f"  {sys.argv[2]}: old {o['mean']*1000:.0f} ms, new {n['mean']*1000:.0f} ms = {n['mean']/o['mean']:.3f}"
      f" (median {n['median']/o['median']:.3f}); CPU {oc*1000:.0f} / {nc*1000:.0f} ms = {nc/oc:.3f}")
PY
}

for d in "$old" "$new"; do
  for p in zelvo-wm2wav zelvo-vorbis; do [ -x "$d/$p" ] || { echo "no $d/$p" >&2; exit 1; }; done
done
compare "MP3 -> WAV" "'$old/zelvo-wm2wav' '$work/3min.mp3' '$work/o.wav'" "'$new/zelvo-wm2wav' '$work/3min.mp3' '$work/n.wav'"
compare "WMA -> WAV" "'$old/zelvo-wm2wav' '$work/3min.wma' '$work/o.wav'" "'$new/zelvo-wm2wav' '$work/3min.wma' '$work/n.wav'"
compare "OGG -> WAV" "'$old/zelvo-vorbis' dec '$work/3min.ogg' '$work/o.wav'" "'$new/zelvo-vorbis' dec '$work/3min.ogg' '$work/n.wav'"
compare "WAV -> OGG" "'$old/zelvo-vorbis' enc '$work/3min.wav' '$work/o.ogg' 128" "'$new/zelvo-vorbis' enc '$work/3min.wav' '$work/n.ogg' 128"
if [ -x "$old/zelvo-convert" ] && [ -x "$new/zelvo-convert" ]; then
  compare "WAV -> WAV (zelvo-convert)" "'$old/zelvo-convert' '$work/3min.wav' --output '$work/o.wav'" \
    "'$new/zelvo-convert' '$work/3min.wav' --output '$work/n.wav'"
fi
