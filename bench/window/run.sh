#!/usr/bin/env bash
# Eight one-minute WAV files to MP3 (320 kbit/s) in the window, driven offscreen
# (zelvo-window-batch): one file at a time, the default, against "Конвертировать несколько
# файлов одновременно" (one file per core), alternating in the same run. Throughput ratio of
# the median wall times (goal >= 1.8 on two cores) and the CPU time (user + system) of each.
# Usage: bench/window/run.sh BIN_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_setup window zelvo-window-batch "${1:-}"

for i in 1 2 3 4 5 6 7 8; do
  sox -n -r 44100 -c 2 -b 16 "$work/s$i.wav" synth 60 sine $((200 * i))-1760 pinknoise vol 0.5
done
echo "-- 8 x 60 s WAV -> MP3 320 kbit/s in the window, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "${RUNS:-3}"); do
  for mode in one several; do
    rm -rf "$work/out" && mkdir "$work/out"
    echo "$mode $("$drv" "$mode" MP3 "$work/out" "$work"/s?.wav)" >>"$work/times"
  done
done
python3 - "$work/times" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    mode, wall, cpu = line.split()
    runs.setdefault(mode, []).append((float(wall), float(cpu)))
one, several = runs["one"], runs["several"]
for mode, r in (("one at a time", one), ("several at once", several)):
    print(f"  {mode:16s} wall {', '.join(f'{w:.2f}' for w, _ in r)} s (median {statistics.median(w for w, _ in r):.2f});"
          f" CPU {', '.join(f'{c:.2f}' for _, c in r)} s (median {statistics.median(c for _, c in r):.2f})")
wo, ws = statistics.median(w for w, _ in one), statistics.median(w for w, _ in several)
co, cs = statistics.median(c for _, c in one), statistics.median(c for _, c in several)
print(f"  throughput several/one = {wo / ws:.2f} (goal >= 1.8 on two cores); CPU several/one = {cs / co:.2f}")
PY
echo "-- load after: $(cut -d' ' -f1-3 /proc/loadavg)"
