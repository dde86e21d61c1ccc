#!/usr/bin/env bash
# Eight one-minute WAV files to MP3 (320 kbit/s) in the window, driven offscreen
# (zelvo-window-batch): one file at a time, the default, against "Конвертировать несколько
# файлов одновременно" (one file per core), alternating in the same run. Throughput ratio of
# the median wall times (goal >= 1.8 on two cores) and the CPU time (user + system) of each.
# When BIN_DIR has zelvo-convert, the same files through it with -j 1 and -j N (N cores) are
# timed in the same rounds: what the machine, as loaded at the time, gives two lanes at all.
# Usage: bench/window/run.sh BIN_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_setup window zelvo-window-batch "${1:-}"
export XDG_RUNTIME_DIR="$work"  # the offscreen platform wants one; mktemp made it 0700
cli="$bin/zelvo-convert"

for i in 1 2 3 4 5 6 7 8; do
  sox -n -r 44100 -c 2 -b 16 "$work/s$i.wav" synth 60 sine $((200 * i))-1760 pinknoise vol 0.5
done
echo "-- 8 x 60 s WAV -> MP3 320 kbit/s in the window, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "${RUNS:-3}"); do
  for mode in one several; do
    rm -rf "$work/out" && mkdir "$work/out"
    echo "$mode $("$drv" "$mode" MP3 "$work/out" "$work"/s?.wav)" >>"$work/times"
  done
  if [ -x "$cli" ]; then
    for jobs in 1 "$(nproc)"; do
      rm -rf "$work/out" && mkdir "$work/out"
      start=$(date +%s.%N)
      cpu_s=$(cpu "$cli" -q -f mp3 -b 320 -j "$jobs" -o "$work/out" "$work"/s?.wav)
      echo "cli-j$jobs $(echo "$(date +%s.%N) - $start" | bc) $cpu_s" >>"$work/times"
    done
  fi
done
summarise_times "$work/times" <<'PY'
one, several = runs["one"], runs["several"]
for mode, r in (("one at a time", one), ("several at once", several)):
    print(f"  {mode:16s} wall {', '.join(f'{w:.2f}' for w, _ in r)} s (median {statistics.median(w for w, _ in r):.2f});"
          f" CPU {', '.join(f'{c:.2f}' for _, c in r)} s (median {statistics.median(c for _, c in r):.2f})")
wo, ws = statistics.median(w for w, _ in one), statistics.median(w for w, _ in several)
co, cs = statistics.median(c for _, c in one), statistics.median(c for _, c in several)
print(f"  throughput several/one = {wo / ws:.2f} (goal >= 1.8 on two cores); CPU several/one = {cs / co:.2f}")
cli = sorted(k for k in runs if k.startswith("cli-"))
if len(cli) == 2:
    w1, wn = (statistics.median(w for w, _ in runs[k]) for k in cli)
    print(f"  zelvo-convert (process, with start-up) {cli[0]} {w1:.2f} s, {cli[1]} {wn:.2f} s:"
          f" throughput {w1 / wn:.2f}")
PY
echo "-- load after: $(cut -d' ' -f1-3 /proc/loadavg)"
