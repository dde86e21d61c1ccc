#!/usr/bin/env bash
# WAV -> WMA (wmav2, 128 kbit/s) through TWaveIn and TWMAOut (zelvo-wav2wma) against
# ffmpeg -c:a wmav2 -b:a 128k on the same 3-minute 44.1 kHz stereo file, timed in the same
# run; ratios of the means, peak memory, and the two files' sizes and bitrates.
# Usage: bench/wma/run.sh BIN_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_setup wma zelvo-wav2wma "${1:-}"
[ -f "$bin/libwmvcore.so" ] || { echo "no $bin/libwmvcore.so" >&2; exit 1; }

three_minutes "$work/3min.wav"

echo "-- WAV -> WMA, 3 min, 44.1 kHz stereo, 128 kbit/s"
hyperfine --warmup 1 --runs 10 --style none --export-json "$work/wma.json" \
  -n zelvo "'$drv' '$work/3min.wav' '$work/z.wma' 128" \
  -n "ffmpeg wmav2" "ffmpeg -v error -y -i '$work/3min.wav' -c:a wmav2 -b:a 128k '$work/f.wma'" >/dev/null
ratios "$work/wma.json"

echo "-- peak memory (KiB)"
echo "  zelvo WAV->WMA:  $(peak "$drv" "$work/3min.wav" "$work/z.wma" 128)"
echo "  ffmpeg WAV->WMA: $(peak ffmpeg -v error -y -i "$work/3min.wav" -c:a wmav2 -b:a 128k "$work/f.wma")"

echo "-- the files (size, stream bitrate, decoded length)"
for f in z.wma f.wma; do
  samples=$(ffmpeg -v error -i "$work/$f" -f s16le - | wc -c)
  echo "  $f: $(stat -c %s "$work/$f") bytes, $(ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 "$work/$f") bit/s," \
       "$((samples / 4)) frames decoded (source $((180 * 44100)))"
done
