#!/usr/bin/env bash
# MP3 -> WAV and WMA -> WAV through TMP3In/TWMIn and TWaveOut (zelvo-wm2wav), and MP3 -> WAV
# through zelvo-convert, against mpg123 -w and ffmpeg on the same 3-minute 44.1 kHz stereo
# file, timed in the same run; ratios of the means and peak memory of every command.
# Usage: bench/winmedia/run.sh BIN_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_setup winmedia zelvo-wm2wav "${1:-}"
[ -f "$bin/libwmvcore.so" ] || { echo "no $bin/libwmvcore.so" >&2; exit 1; }

three_minutes "$work/3min.wav"
lame --quiet -b 192 "$work/3min.wav" "$work/3min.mp3"
ffmpeg -v error -y -i "$work/3min.wav" -c:a wmav2 -b:a 128k "$work/3min.wma"
rm "$work/3min.wav"

echo "-- MP3 -> WAV, 3 min, 192 kbit/s ($(du -h "$work/3min.mp3" | cut -f1))"
hyperfine --warmup 2 --runs 15 --style none --export-json "$work/mp3.json" \
  -n zelvo "'$drv' '$work/3min.mp3' '$work/z.wav'" \
  -n "mpg123 -w" "mpg123 -q -w '$work/m.wav' '$work/3min.mp3'" \
  -n ffmpeg "ffmpeg -v error -y -i '$work/3min.mp3' '$work/f.wav'" >/dev/null
ratios "$work/mp3.json"

conv="$bin/zelvo-convert"
if [ -x "$conv" ]; then
  # The whole program as a user runs it (libmpg123 when it loads), against mpg123 -w.
  echo "-- MP3 -> WAV through zelvo-convert, 3 min, 192 kbit/s"
  hyperfine --warmup 2 --runs 15 --style none --export-json "$work/cli.json" \
    -n zelvo-convert "'$conv' --on-exist overwrite '$work/3min.mp3' --output '$work/c.wav'" \
    -n "mpg123 -w" "mpg123 -q -w '$work/m.wav' '$work/3min.mp3'" >/dev/null
  ratios "$work/cli.json"
  # Each command writes a new file, as a user's conversion does.
  alternating "${RUNS:-11}" \
    zelvo-convert "rm -f '$work/c.wav'; '$conv' '$work/3min.mp3' --output '$work/c.wav'" \
    "mpg123 -w" "rm -f '$work/m.wav'; mpg123 -q -w '$work/m.wav' '$work/3min.mp3'"
  cmp -s "$work/c.wav" "$work/m.wav" && echo "  zelvo-convert's file is identical to mpg123's"
fi

echo "-- WMA -> WAV, 3 min, wmav2 128 kbit/s ($(du -h "$work/3min.wma" | cut -f1))"
hyperfine --warmup 2 --runs 15 --style none --export-json "$work/wma.json" \
  -n zelvo "'$drv' '$work/3min.wma' '$work/z.wav'" \
  -n ffmpeg "ffmpeg -v error -y -i '$work/3min.wma' '$work/f.wav'" >/dev/null
ratios "$work/wma.json"

echo "-- peak memory (KiB)"
echo "  zelvo MP3->WAV:  $(peak "$drv" "$work/3min.mp3" "$work/z.wav")"
echo "  mpg123 -w:       $(peak mpg123 -q -w "$work/m.wav" "$work/3min.mp3")"
[ -x "$conv" ] &&
  echo "  zelvo-convert MP3->WAV: $(peak "$conv" --on-exist overwrite "$work/3min.mp3" --output "$work/c.wav")"
echo "  ffmpeg MP3->WAV: $(peak ffmpeg -v error -y -i "$work/3min.mp3" "$work/f.wav")"
echo "  zelvo WMA->WAV:  $(peak "$drv" "$work/3min.wma" "$work/z.wav")"
echo "  ffmpeg WMA->WAV: $(peak ffmpeg -v error -y -i "$work/3min.wma" "$work/f.wav")"
