#!/usr/bin/env bash
# shard-test.sh ZELVO_CONVERT WORK_DIR
# Three parts of one batch run by GNU parallel, as docs/SCALE.md shows: the parts' targets
# together are exactly the batch, each file once; a re-run with --on-exist skip converts
# nothing more; the parts' dry runs agree with what they converted.
set -euo pipefail
convert="$1" work="$2"
rm -rf "$work" && mkdir -p "$work" && cd "$work"
for i in $(seq 1 23); do
  d="lib/disc $((i % 3))"; [ $((i % 5)) -eq 0 ] && d="lib/disc $((i % 3))/bonus"
  mkdir -p "$d"
  sox -n -r 8000 -c 1 -b 16 "$d/track $i.wav" synth 0.1 sine $((200 + i * 10))
done
find lib -name '*.wav' | sed 's|^lib/||; s|\.wav$|.flac|' | sort > expected

seq 1 3 | parallel -j 3 "$convert" -q -r -f flac --on-exist skip --shard {}/3 -o out lib
(cd out && find . -type f | sed 's|^\./||' | sort) > got
diff -u expected got
# Each part did its own share: the three dry runs list every file exactly once.
for k in 1 2 3; do "$convert" --dry-run -r -f flac --shard $k/3 -o fresh lib; done | sed 's/ -> .*//' | sort > listed
find lib -name '*.wav' | sort > sources
diff -u sources listed
# Every part holds something (23 files over 3 parts).
for k in 1 2 3; do [ -n "$("$convert" --dry-run -r --shard $k/3 -o fresh lib)" ]; done
# A re-run resumes: every target exists, so every file is skipped.
seq 1 3 | parallel -j 3 "$convert" -r -f flac --on-exist skip --shard {}/3 -o out lib > rerun
[ "$(grep -c ': skipped, ' rerun)" -eq 23 ]
(cd out && find . -type f | sed 's|^\./||' | sort) | diff -u expected -
echo "1 passed, 0 failed"
