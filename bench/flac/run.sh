#!/usr/bin/env bash
# WAV -> FLAC at level 5 through TWaveIn and TFLACOut (zelvo-flac encode) against flac -5,
# and FLAC -> WAV through TFLACIn and TWaveOut (zelvo-flac decode) against flac -d, on the
# same 3-minute 44.1 kHz 16-bit stereo file, timed in the same run; ratios of the means,
# file sizes and peak memory of every command. Both directions also through the whole
# command-line converter (zelvo-convert), start-up included, as a user runs it.
# Usage: bench/flac/run.sh BIN_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_setup flac zelvo-flac "${1:-}"

three_minutes "$work/3min.wav"
flac -s -5 -f -o "$work/3min.flac" "$work/3min.wav"


echo "-- WAV -> FLAC, level 5, 3 min ($(du -h "$work/3min.wav" | cut -f1))"
hyperfine --warmup 2 --runs 10 --style none --export-json "$work/enc.json" \
  -n zelvo "'$drv' encode '$work/3min.wav' '$work/z.flac'" \
  -n "flac -5" "flac -s -5 -f -o '$work/f.flac' '$work/3min.wav'" >/dev/null
ratios "$work/enc.json"
if [ -x "$bin/zelvo-convert" ]; then
  hyperfine --warmup 2 --runs 10 --style none --export-json "$work/enc-cli.json" \
    -n zelvo-convert "rm -f '$work/c.flac'; '$bin/zelvo-convert' --output '$work/c.flac' '$work/3min.wav'" \
    -n "flac -5" "rm -f '$work/f.flac'; flac -s -5 -o '$work/f.flac' '$work/3min.wav'" >/dev/null
  ratios "$work/enc-cli.json"
  alternating "${RUNS:-11}" \
    zelvo-convert "rm -f '$work/c.flac'; '$bin/zelvo-convert' --output '$work/c.flac' '$work/3min.wav'" \
    "flac -5" "rm -f '$work/f.flac'; flac -s -5 -o '$work/f.flac' '$work/3min.wav'"
fi
zs=$(stat -c %s "$work/z.flac"); fs=$(stat -c %s "$work/f.flac")
# The tool adds an 8 KiB padding block and a seek table; its frames are compared too.
fa=$(( fs - $(metaflac --list "$work/f.flac" | awk '/^  length:/ {s += $2 + 4} END {print s + 4}') ))
za=$(( zs - $(metaflac --list "$work/z.flac" | awk '/^  length:/ {s += $2 + 4} END {print s + 4}') ))
python3 -c "print(f'  size: zelvo {$zs} B, flac -5 {$fs} B, ratio {$zs/$fs:.4f}; audio frames only: {$za} B / {$fa} B = {$za/$fa:.4f}')"
flac -s -t "$work/z.flac" && echo "  flac -t: zelvo's file passes"
# The window's own FLAC writer defaults to 4608-frame blocks; the run sets the tool's 4096.
"$drv" encode "$work/3min.wav" "$work/z4608.flac" 4608
z4=$(( $(stat -c %s "$work/z4608.flac") - $(metaflac --list "$work/z4608.flac" | awk '/^  length:/ {s += $2 + 4} END {print s + 4}') ))
python3 -c "print(f'  audio frames with 4608-frame blocks: {$z4} B / {$fa} B = {$z4/$fa:.4f}')"

echo "-- FLAC -> WAV, 3 min ($(du -h "$work/3min.flac" | cut -f1))"
hyperfine --warmup 2 --runs 15 --style none --export-json "$work/dec.json" \
  -n zelvo "'$drv' decode '$work/3min.flac' '$work/z.wav'" \
  -n "flac -d" "flac -s -d -f -o '$work/f.wav' '$work/3min.flac'" >/dev/null
ratios "$work/dec.json"
if [ -x "$bin/zelvo-convert" ]; then
  hyperfine --warmup 2 --runs 15 --style none --export-json "$work/dec-cli.json" \
    -n zelvo-convert "rm -f '$work/c.wav'; '$bin/zelvo-convert' --output '$work/c.wav' '$work/3min.flac'" \
    -n "flac -d" "rm -f '$work/f.wav'; flac -s -d -o '$work/f.wav' '$work/3min.flac'" >/dev/null
  ratios "$work/dec-cli.json"
fi
cmp -s <(sox "$work/z.wav" -t raw -) <(sox "$work/3min.wav" -t raw -) && echo "  decoded samples identical to the source"

echo "-- peak memory (KiB)"
echo "  zelvo WAV->FLAC: $(peak "$drv" encode "$work/3min.wav" "$work/z.flac")"
echo "  flac -5:         $(peak flac -s -5 -f -o "$work/f.flac" "$work/3min.wav")"
echo "  zelvo FLAC->WAV: $(peak "$drv" decode "$work/3min.flac" "$work/z.wav")"
echo "  flac -d:         $(peak flac -s -d -f -o "$work/f.wav" "$work/3min.flac")"
