#!/usr/bin/env bash
# WAV -> OGG through TWaveIn and TVorbisOut (zelvo-vorbis enc) against `oggenc -q N` at the
# quality the program picks for 128 kbit/s, and OGG -> WAV through TVorbisIn and TWaveOut
# (zelvo-vorbis dec) against oggdec, on the same 3-minute 44.1 kHz stereo file, timed in the
# same run. Ratios of the means, CPU time and peak memory. Usage: bench/vorbis/run.sh BIN_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_setup vorbis zelvo-vorbis "${1:-}"
runs="${RUNS:-6}"

three_minutes "$work/3min.wav"
quality="$("$drv" quality 128 44100 2)"
q="$(python3 -c "print(round(float('$quality') * 10))")"
oggenc -Q -q "$q" "$work/3min.wav" -o "$work/3min.ogg"

ratio() {  # ratio JSON GOAL: mean of the first command over the second
  python3 - "$1" "$2" <<'PY'
import json, sys
z, o = json.load(open(sys.argv[1]))["results"]
print(f"  {z['command']} {z['mean']*1000:.0f} ms ± {z['stddev']*1000:.0f} / {o['command']}"
      f" {o['mean']*1000:.0f} ms ± {o['stddev']*1000:.0f} = {z['mean']/o['mean']:.3f}"
      f" (median {z['median']/o['median']:.3f}; goal <= {sys.argv[2]})")
PY
}

echo "-- WAV -> OGG, 3 min 44.1 kHz stereo ($(du -h "$work/3min.wav" | cut -f1)), 128 kbit/s -> quality $quality (oggenc -q $q)"
hyperfine --warmup 1 --runs "$runs" --style none --export-json "$work/enc.json" \
  -n zelvo "'$drv' enc '$work/3min.wav' '$work/z.ogg' 128" \
  -n "oggenc -q $q" "oggenc -Q -q $q '$work/3min.wav' -o '$work/o.ogg'" >/dev/null
ratio "$work/enc.json" 1.03
echo "  sizes: zelvo $(stat -c %s "$work/z.ogg") B, oggenc $(stat -c %s "$work/o.ogg") B"

echo "-- OGG -> WAV ($(du -h "$work/3min.ogg" | cut -f1))"
hyperfine --warmup 1 --runs "$runs" --style none --export-json "$work/dec.json" \
  -n zelvo "'$drv' dec '$work/3min.ogg' '$work/z.wav'" \
  -n oggdec "oggdec -Q '$work/3min.ogg' -o '$work/d.wav'" >/dev/null
ratio "$work/dec.json" 1.10
cmp -s "$work/z.wav" "$work/d.wav" && echo "  the two WAV files are identical"

# On a shared machine the wall time of one command can catch a busy moment the other misses;
# CPU time (user + system), taken alternately, is steadier.
ze=0; oe=0; zd=0; od=0
for _ in $(seq "$runs"); do
  ze=$(echo "$ze + $(cpu "$drv" enc "$work/3min.wav" "$work/z.ogg" 128)" | bc)
  oe=$(echo "$oe + $(cpu oggenc -Q -q "$q" "$work/3min.wav" -o "$work/o.ogg")" | bc)
  zd=$(echo "$zd + $(cpu "$drv" dec "$work/3min.ogg" "$work/z.wav")" | bc)
  od=$(echo "$od + $(cpu oggdec -Q "$work/3min.ogg" -o "$work/d.wav")" | bc)
done
echo "-- CPU time over $runs alternating runs:" \
  "encode zelvo ${ze} s, oggenc ${oe} s, ratio $(echo "scale=3; $ze / $oe" | bc);" \
  "decode zelvo ${zd} s, oggdec ${od} s, ratio $(echo "scale=3; $zd / $od" | bc)"

echo "-- peak memory (KiB; goal < 30720 for zelvo)"
echo "  zelvo enc: $(peak "$drv" enc "$work/3min.wav" "$work/z.ogg" 128)"
echo "  oggenc:    $(peak oggenc -Q -q "$q" "$work/3min.wav" -o "$work/o.ogg")"
echo "  zelvo dec: $(peak "$drv" dec "$work/3min.ogg" "$work/z.wav")"
echo "  oggdec:    $(peak oggdec -Q "$work/3min.ogg" -o "$work/d.wav")"
