#!/usr/bin/env bash
# M4A -> WAV through TMP4In and TWaveOut (zelvo-aac2wav) against faad -o and ffmpeg, on the
# same 3-minute 44.1 kHz stereo AAC file (ffmpeg's encoder, 192 kbit/s), timed in the same
# run; ratios of the means and peak memory of every command. Usage: bench/aac/run.sh BIN_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_setup aac zelvo-aac2wav "${1:-}"

three_minutes "$work/3min.wav"
ffmpeg -nostdin -v error -y -i "$work/3min.wav" -c:a aac -b:a 192k "$work/3min.m4a"

echo "-- M4A -> WAV, 3 min ($(du -h "$work/3min.m4a" | cut -f1))"
hyperfine --warmup 2 --runs 10 --style none --export-json "$work/dec.json" \
  -n zelvo "'$drv' '$work/3min.m4a' '$work/z.wav'" \
  -n "faad -o" "faad -q -o '$work/f.wav' '$work/3min.m4a'" \
  -n "ffmpeg" "ffmpeg -nostdin -v error -y -i '$work/3min.m4a' '$work/g.wav'" >/dev/null
ratios "$work/dec.json"
cmp -s <(sox "$work/z.wav" -t raw -) <(sox "$work/f.wav" -t raw -) && echo "  zelvo's samples identical to faad's"
if [ -x "$bin/zelvo-convert" ]; then
  echo "-- M4A -> WAV through zelvo-convert, against faad -o"
  alternating "${RUNS:-11}" \
    zelvo-convert "rm -f '$work/c.wav'; '$bin/zelvo-convert' '$work/3min.m4a' --output '$work/c.wav'" \
    "faad -o" "rm -f '$work/f.wav'; faad -q -o '$work/f.wav' '$work/3min.m4a'"
  # A short file shows what opening costs (loading the libraries, reading the container).
  sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.1 sine 440
  ffmpeg -nostdin -v error -y -i "$work/short.wav" -c:a aac -b:a 192k "$work/short.m4a"
  echo "-- M4A -> WAV through zelvo-convert, 0.1 s file, against faad -o"
  alternating "${RUNS_SHORT:-21}" \
    zelvo-convert "rm -f '$work/cs.wav'; '$bin/zelvo-convert' '$work/short.m4a' --output '$work/cs.wav'" \
    "faad -o" "rm -f '$work/fs.wav'; faad -q -o '$work/fs.wav' '$work/short.m4a'"
fi

echo "-- peak memory (KiB)"
echo "  zelvo:   $(peak "$drv" "$work/3min.m4a" "$work/z.wav")"
[ -x "$bin/zelvo-convert" ] && echo "  zelvo-convert: $(peak "$bin/zelvo-convert" --on-exist overwrite "$work/3min.m4a" --output "$work/c.wav")"
echo "  faad -o: $(peak faad -q -o "$work/f.wav" "$work/3min.m4a")"
echo "  ffmpeg:  $(peak ffmpeg -nostdin -v error -y -i "$work/3min.m4a" "$work/g.wav")"
