#!/usr/bin/env bash
# WAV -> WAV: zelvo-convert against sox on the same 3-minute 44.1 kHz stereo file, timed in
# the same run; peak memory of both, and of zelvo-convert on a 1-minute and a 1-hour file
# (it must not grow with the length). Usage: bench/wave/run.sh BIN_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_setup wave zelvo-convert "${1:-}"
convert="$drv"

sox -n -r 44100 -c 2 -b 16 "$work/3min.wav" synth 180 sine 440 sine 660 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$work/1min.wav" synth 60 sine 440 sine 660 vol 0.5

echo "-- time: 3 min, 44.1 kHz, 16-bit stereo ($(du -h "$work/3min.wav" | cut -f1))"
hyperfine --warmup 3 --runs 20 --style basic --export-json "$work/times.json" \
  -n zelvo-convert "'$convert' '$work/3min.wav' --output '$work/out-zelvo.wav'" \
  -n sox "sox '$work/3min.wav' '$work/out-sox.wav'"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
z, s = r["zelvo-convert"], r["sox"]
print(f"mean zelvo-convert {z['mean']*1000:.1f} ms, sox {s['mean']*1000:.1f} ms, "
      f"ratio zelvo/sox {z['mean']/s['mean']:.2f} (median {z['median']/s['median']:.2f})")
PY

echo "-- peak memory (KiB)"
echo "zelvo-convert 1 min: $(peak "$convert" "$work/1min.wav" --output "$work/o1.wav")"
echo "zelvo-convert 3 min: $(peak "$convert" "$work/3min.wav" --output "$work/o3.wav")"
echo "sox           3 min: $(peak sox "$work/3min.wav" "$work/o3s.wav")"
rm -f "$work"/o*.wav "$work/1min.wav"
sox -n -r 44100 -c 2 -b 16 "$work/1h.wav" synth 3600 sine 440 sine 660 vol 0.5
echo "zelvo-convert 1 h:   $(peak "$convert" "$work/1h.wav" --output "$work/o60.wav") ($(du -h "$work/1h.wav" | cut -f1) file)"
cmp -s <(tail -c +45 "$work/1h.wav") <(tail -c +45 "$work/o60.wav") && echo "1 h output: data identical to the source"
