# Sourced by the bench/<area>/run.sh scripts: the folder of the optimised binaries, a work
# folder removed on exit, the usual source file, and the measuring helpers.

# bench_setup AREA PROGRAM BIN_DIR: sets bin, drv (PROGRAM in BIN_DIR, which must exist) and
# work (a fresh folder, removed when the script exits).
bench_setup() {
  local area="$1" program="$2"
  bin="${3:?usage: bench/$area/run.sh BIN_DIR}"
  drv="$bin/$program"
  [ -x "$drv" ] || { echo "no $drv" >&2; exit 1; }
  work="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-$area.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
}

# bench_two_builds SCRIPT PROGRAM OLD_BIN_DIR NEW_BIN_DIR: for the before-and-after scripts
# (bench/SCRIPT.sh): sets old and new, and bench_setup's bin, drv and work for the new build.
bench_two_builds() {
  local script="$1" program="$2"
  old="${3:?usage: bench/$script.sh OLD_BIN_DIR NEW_BIN_DIR}"
  new="${4:?usage: bench/$script.sh OLD_BIN_DIR NEW_BIN_DIR}"
  bench_setup "$script" "$program" "$new"
}

# three_minutes PATH: 3 minutes of 44.1 kHz 16-bit stereo, a sweep over pink noise.
three_minutes() {
  sox -n -r 44100 -c 2 -b 16 "$1" synth 180 sine 220-1760 pinknoise vol 0.5
}

ratios() {  # ratios JSON: mean of the first command over each other one
  python3 - "$1" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
z = r[0]
for o in r[1:]:
    print(f"  {z['command']} {z['mean']*1000:.0f} ms / {o['command']} {o['mean']*1000:.0f} ms"
          f" = {z['mean']/o['mean']:.2f} (median {z['median']/o['median']:.2f})")
    zc, oc = z['user'] + z['system'], o['user'] + o['system']
    print(f"  CPU time (user+system): {zc*1000:.0f} ms / {oc*1000:.0f} ms = {zc/oc:.2f}")
PY
}

cpu() {  # user+system seconds of a command
  /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | awk '{print $1 + $2}'
}

peak() {  # peak resident set in KiB of a command
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

# alternating RUNS NAME COMMAND NAME COMMAND...: runs the commands in turn, RUNS rounds, so a
# change of the machine's load falls on all alike; prints the medians of wall and CPU time
# (user + system) of each and its ratios to the last one (the peer), with the load average.
alternating() {
  python3 - "$@" <<'PY'
import os, resource, statistics, subprocess, sys, time
runs = int(sys.argv[1])
pairs = list(zip(sys.argv[2::2], sys.argv[3::2]))
times = {name: [] for name, _ in pairs}
load = os.getloadavg()[0]
for _ in range(runs):
    for name, command in pairs:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
        times[name].append((wall, cpu))
median = {n: (statistics.median(w for w, _ in t), statistics.median(c for _, c in t)) for n, t in times.items()}
peer = pairs[-1][0]
print(f"  medians of {runs} alternating runs (load average {load:.1f} to {os.getloadavg()[0]:.1f}):")
for name, (wall, cpu) in median.items():
    line = f"    {name:26s} wall {wall * 1000:7.1f} ms, CPU {cpu * 1000:7.1f} ms"
    if name != peer:
        line += f"; wall {wall / median[peer][0]:.3f}x, CPU {cpu / median[peer][1]:.3f}x {peer}"
    print(line)
PY
}

# summarise_times FILE <<'PY' ... PY: runs the Python script given on standard input with
# runs = {NAME: [(wall, cpu), ...]} read from FILE's lines "NAME WALL CPU" (seconds) and
# statistics and sys imported.
summarise_times() {
  { cat <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, wall, cpu = line.split()
    runs.setdefault(name, []).append((float(wall), float(cpu)))
PY
    cat; } | python3 - "$1"
}
