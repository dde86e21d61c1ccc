#!/usr/bin/env bash
# MP3 -> WAV and WMA -> WAV through TMP3In/TWMIn and TWaveOut (zelvo-wm2wav) against
# mpg123 -w and ffmpeg on the same 3-minute 44.1 kHz stereo file, timed in the same run;
# ratios of the means and peak memory of every command. Usage: bench/winmedia/run.sh BIN_DIR
set -euo pipefail
bin="${1:?usage: bench/winmedia/run.sh BIN_DIR}"
drv="$bin/zelvo-wm2wav"
[ -x "$drv" ] || { echo "no $drv" >&2; exit 1; }
[ -f "$bin/libwmvcore.so" ] || { echo "no $bin/libwmvcore.so" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-winmedia.XXXXXX")"
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 2 -b 16 "$work/3min.wav" synth 180 sine 220-1760 pinknoise vol 0.5
lame --quiet -b 192 "$work/3min.wav" "$work/3min.mp3"
ffmpeg -v error -y -i "$work/3min.wav" -c:a wmav2 -b:a 128k "$work/3min.wma"
rm "$work/3min.wav"

ratios() {  # ratios JSON: mean of the first command over each other one
  python3 - "$1" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
z = r[0]
for o in r[1:]:
    print(f"  {z['command']} {z['mean']*1000:.0f} ms / {o['command']} {o['mean']*1000:.0f} ms"
          f" = {z['mean']/o['mean']:.2f} (median {z['median']/o['median']:.2f})")
PY
}

echo "-- MP3 -> WAV, 3 min, 192 kbit/s ($(du -h "$work/3min.mp3" | cut -f1))"
hyperfine --warmup 2 --runs 15 --style none --export-json "$work/mp3.json" \
  -n zelvo "'$drv' '$work/3min.mp3' '$work/z.wav'" \
  -n "mpg123 -w" "mpg123 -q -w '$work/m.wav' '$work/3min.mp3'" \
  -n ffmpeg "ffmpeg -v error -y -i '$work/3min.mp3' '$work/f.wav'" >/dev/null
ratios "$work/mp3.json"

echo "-- WMA -> WAV, 3 min, wmav2 128 kbit/s ($(du -h "$work/3min.wma" | cut -f1))"
hyperfine --warmup 2 --runs 15 --style none --export-json "$work/wma.json" \
  -n zelvo "'$drv' '$work/3min.wma' '$work/z.wav'" \
  -n ffmpeg "ffmpeg -v error -y -i '$work/3min.wma' '$work/f.wav'" >/dev/null
ratios "$work/wma.json"

peak() {  # peak resident set in KiB of a command
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}
echo "-- peak memory (KiB)"
echo "  zelvo MP3->WAV:  $(peak "$drv" "$work/3min.mp3" "$work/z.wav")"
echo "  mpg123 -w:       $(peak mpg123 -q -w "$work/m.wav" "$work/3min.mp3")"
echo "  ffmpeg MP3->WAV: $(peak ffmpeg -v error -y -i "$work/3min.mp3" "$work/f.wav")"
echo "  zelvo WMA->WAV:  $(peak "$drv" "$work/3min.wma" "$work/z.wav")"
echo "  ffmpeg WMA->WAV: $(peak ffmpeg -v error -y -i "$work/3min.wma" "$work/f.wav")"
