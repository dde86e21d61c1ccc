#!/usr/bin/env bash
# Before and after by instruction counts: every path the other benchmarks time, run once under
# valgrind's callgrind for each of two builds (e.g. an older commit and main) on the same
# 20-second files. Instruction counts do not depend on the machine's load, so a change of a
# few per cent shows even on a busy machine where wall times swing by more. Prints both
# totals (user space, whole process, start-up included) and new/old per path.
# Usage: bench/instructions.sh OLD_BIN_DIR NEW_BIN_DIR   (SECONDS_OF_SOUND=20 by default)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_two_builds instructions zelvo-convert "$@"
length="${SECONDS_OF_SOUND:-20}"

sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth "$length" sine 220-1760 pinknoise vol 0.5
lame --quiet -b 192 "$work/in.wav" "$work/in.mp3"
ffmpeg -nostdin -v error -y -i "$work/in.wav" -c:a wmav2 -b:a 128k "$work/in.wma"
ffmpeg -nostdin -v error -y -i "$work/in.wav" -c:a aac -b:a 192k "$work/in.m4a"
oggenc -Q "$work/in.wav" -o "$work/in.ogg"
flac -s -5 -f -o "$work/in.flac" "$work/in.wav"

count() {  # count BIN ARGS...: instructions of one run (the output is removed first)
  local bin="$1"; shift
  rm -f "$work"/out.*
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected :/ {print $NF}'
}
path() {  # path NAME PROGRAM ARGS... (ARGS use @ for the bin folder)
  local name="$1" program="$2"; shift 2
  if [ ! -x "$old/$program" ] || [ ! -x "$new/$program" ]; then
    echo "  $name: no $program in both builds"; return
  fi
  local o n
  o=$(count "$old" "$old/$program" "$@")
  n=$(count "$new" "$new/$program" "$@")
  python3 -c "o, n = $o, $n; print(f'  {\"$name\":34s} old {o:>14,d}  new {n:>14,d}  new/old {n / o:.4f}')"
}

echo "-- instructions, ${length} s of 44.1 kHz stereo"
path "WAV -> WAV (zelvo-convert)" zelvo-convert "$work/in.wav" --output "$work/out.wav"
path "MP3 -> WAV (zelvo-convert)" zelvo-convert "$work/in.mp3" --output "$work/out.wav"
path "MP3 -> WAV (zelvo-wm2wav)" zelvo-wm2wav "$work/in.mp3" "$work/out.wav"
path "WMA -> WAV (zelvo-wm2wav)" zelvo-wm2wav "$work/in.wma" "$work/out.wav"
path "M4A -> WAV (zelvo-aac2wav)" zelvo-aac2wav "$work/in.m4a" "$work/out.wav"
path "M4A -> WAV (zelvo-convert)" zelvo-convert "$work/in.m4a" --output "$work/out.wav"
path "OGG -> WAV (zelvo-vorbis)" zelvo-vorbis dec "$work/in.ogg" "$work/out.wav"
path "FLAC -> WAV (zelvo-flac)" zelvo-flac decode "$work/in.flac" "$work/out.wav"
path "FLAC -> WAV (zelvo-convert)" zelvo-convert "$work/in.flac" --output "$work/out.wav"
path "WAV -> FLAC (zelvo-flac)" zelvo-flac encode "$work/in.wav" "$work/out.flac"
path "WAV -> FLAC (zelvo-convert)" zelvo-convert "$work/in.wav" --output "$work/out.flac"
path "WAV -> OGG (zelvo-vorbis)" zelvo-vorbis enc "$work/in.wav" "$work/out.ogg" 128
path "WAV -> MP3 320 (zelvo-wav2mp3)" zelvo-wav2mp3 "$work/in.wav" "$work/out.mp3" 320 j
path "WAV -> MP3 320 (zelvo-convert)" zelvo-convert -b 320 -m joint "$work/in.wav" --output "$work/out.mp3"
path "WAV -> WMA 128 (zelvo-wav2wma)" zelvo-wav2wma "$work/in.wav" "$work/out.wma" 128
