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
