#!/usr/bin/env bash
# WAV -> MP3 at 320 kbit/s CBR through TWaveIn and TMP3Out (zelvo-wav2mp3) against
# `lame -b 320` on the same 3-minute 44.1 kHz stereo file, timed in the same run; both use
# libmp3lame at its default quality and joint stereo. Ratio of the means and peak memory.
# Usage: bench/lame/run.sh BIN_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_setup lame zelvo-wav2mp3 "${1:-}"

three_minutes "$work/3min.wav"

echo "-- WAV -> MP3, 3 min 44.1 kHz stereo ($(du -h "$work/3min.wav" | cut -f1)), 320 kbit/s CBR"
hyperfine --warmup 1 --runs "${RUNS:-6}" --style none --export-json "$work/mp3.json" \
  -n zelvo "'$drv' '$work/3min.wav' '$work/z.mp3' 320 j" \
  -n "lame -b 320" "lame --quiet -b 320 '$work/3min.wav' '$work/l.mp3'" >/dev/null
python3 - "$work/mp3.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
z, l = r
print(f"  zelvo {z['mean']*1000:.0f} ms ± {z['stddev']*1000:.0f} / lame -b 320 {l['mean']*1000:.0f} ms"
      f" ± {l['stddev']*1000:.0f} = {z['mean']/l['mean']:.3f} (median {z['median']/l['median']:.3f};"
      " goal <= 1.03)")
PY
echo "  sizes: zelvo $(stat -c %s "$work/z.mp3") B, lame $(stat -c %s "$work/l.mp3") B"

# On a shared machine the wall time of one command can catch a busy moment the other misses;
# CPU time (user + system), taken alternately, is steadier.
zs=0; ls=0
for _ in $(seq "${RUNS:-6}"); do
  zs=$(echo "$zs + $(cpu "$drv" "$work/3min.wav" "$work/z.mp3" 320 j)" | bc)
  ls=$(echo "$ls + $(cpu lame --quiet -b 320 "$work/3min.wav" "$work/l.mp3")" | bc)
done
echo "-- CPU time over ${RUNS:-6} alternating runs: zelvo ${zs} s, lame ${ls} s," \
  "ratio $(echo "scale=3; $zs / $ls" | bc)"

echo "-- peak memory (KiB; goal < 25600 for zelvo)"
echo "  zelvo:       $(peak "$drv" "$work/3min.wav" "$work/z.mp3" 320 j)"
echo "  lame -b 320: $(peak lame --quiet -b 320 "$work/3min.wav" "$work/l.mp3")"
