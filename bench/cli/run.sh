#!/usr/bin/env bash
# Batch conversion: eight 3-minute 44.1 kHz stereo WAV files to MP3 at 320 kbit/s (joint
# stereo, libmp3lame's default quality) with `zelvo-convert -j 1` and `-j 2`, against `xargs`
# running `lame -b 320` one and two at a time over the same files. The four commands take
# turns, round after round, so a change in the machine's load falls on all of them alike.
# Reports the -j 2 / -j 1 throughput (next to what two independent lame processes reach on
# the same machine), zelvo-convert -j 2 against xargs -P 2 lame, CPU time, and peak memory
# per running conversion. Usage: bench/cli/run.sh BIN_DIR   (ROUNDS=3 by default)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_setup cli zelvo-convert "${1:-}"
conv="$drv"
rounds="${ROUNDS:-3}"

mkdir "$work/src" "$work/out"
for i in 1 2 3 4 5 6 7 8; do
  sox -n -r 44100 -c 2 -b 16 "$work/src/track$i.wav" synth 180 sine $((110 * i))-1760 pinknoise vol 0.5
done
echo "-- 8 x 3 min WAV ($(du -sh "$work/src" | cut -f1)) -> MP3 320 kbit/s, ${rounds} rounds"

zelvo() { "$conv" -j "$1" -b 320 -m joint -o "$work/out" "$work/src" >/dev/null; }
lames() {
  printf '%s\n' "$work"/src/*.wav |
    xargs -P "$1" -I{} sh -c 'lame --quiet -b 320 "$1" "$2/$(basename "$1" .wav).mp3"' _ {} "$work/out"
}
# Wall and CPU (user + system) seconds of one command, fresh output folder each time.
measure() {
  rm -rf "$work/out" && mkdir "$work/out"
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f '%U %S' -o "$work/cpu" bash -c "$(declare -f zelvo lames); conv='$conv' work='$work'; $1"
  t1=$(date +%s.%N)
  echo "$2 $(echo "$t1 - $t0" | bc) $(awk '{print $1 + $2}' "$work/cpu")" >>"$work/times"
}
for _ in $(seq "$rounds"); do
  measure "zelvo 1" j1
  measure "zelvo 2" j2
  measure "lames 1" lame1
  measure "lames 2" lame2
done
summarise_times "$work/times" <<'PY'
wall = {k: statistics.mean(w for w, _ in v) for k, v in runs.items()}
cpu = {k: statistics.mean(c for _, c in v) for k, v in runs.items()}
labels = {"j1": "zelvo-convert -j 1", "j2": "zelvo-convert -j 2", "lame1": "xargs -P 1 lame", "lame2": "xargs -P 2 lame"}
for k in ("j1", "j2", "lame1", "lame2"):
    w = [x for x, _ in runs[k]]
    print(f"  {labels[k]:20s} wall {wall[k]:7.2f} s (min {min(w):.2f}, max {max(w):.2f}), CPU {cpu[k]:6.2f} s")
print(f"  throughput -j 2 / -j 1: {wall['j1']/wall['j2']:.2f}x (goal >= 1.8); "
      f"two lame processes / one on the same machine: {wall['lame1']/wall['lame2']:.2f}x")
print(f"  wall time zelvo-convert -j 2 / xargs -P 2 lame: {wall['j2']/wall['lame2']:.3f} (goal <= 1.05)")
print(f"  CPU time zelvo-convert -j 2 / xargs -P 2 lame: {cpu['j2']/cpu['lame2']:.3f}")
PY

peak() {  # peak resident set in KiB of zelvo-convert with JOBS conversions
  rm -rf "$work/out" && mkdir "$work/out"
  /usr/bin/time -v "$conv" -j "$1" -b 320 -m joint -o "$work/out" "$work/src" 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}
p1=$(peak 1); p2=$(peak 2); p4=$(peak 4)
lame_peak=$(/usr/bin/time -v lame --quiet -b 320 "$work/src/track1.wav" "$work/out/l.mp3" 2>&1 >/dev/null |
  awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
echo "-- peak memory (KiB): -j 1 $p1, -j 2 $p2, -j 4 $p4 (one lame process: $lame_peak)"
echo "   per running conversion at -j 2: $((p2 / 2)); each conversion added beyond 2: $(((p4 - p2) / 2))" \
  "(goal < 25600)"
