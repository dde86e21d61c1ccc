#!/usr/bin/env bash
# launcher-test.sh CHECKOUT ZELVO_CONVERT WORK_DIR
# The checkout's ./zelvo launcher leaves the caller where they are: relative names given to
# "./zelvo convert ..." and to "./zelvo FILE" mean the caller's folder, not the checkout's.
# The launcher runs from a copy of the checkout's layout whose set-up steps are stand-ins
# (no package install, and cmake finds nothing to build), so it starts the converter built
# for the tests and, for the window, a stand-in that prints its folder and arguments.
set -euo pipefail
checkout="$1" convert="$2" work="$3"
rm -rf "$work" && mkdir -p "$work"
copy="$work/checkout"
mkdir -p "$copy/scripts" "$copy/build/release/bin" "$work/tools"
cp "$checkout/zelvo" "$copy/zelvo"
printf '#!/bin/sh\nexit 0\n' > "$copy/scripts/bootstrap.sh"
printf '#!/bin/sh\nexit 0\n' > "$work/tools/cmake"
touch "$copy/build/release/build.ninja"
ln -s "$convert" "$copy/build/release/bin/zelvo-convert"
cat > "$copy/build/release/bin/ZelvoAudioConverter" <<'WINDOW'
#!/bin/sh
pwd
printf '%s\n' "$@"
WINDOW
chmod +x "$copy/scripts/bootstrap.sh" "$work/tools/cmake" "$copy/build/release/bin/ZelvoAudioConverter"
export PATH="$work/tools:$PATH"

caller="$work/the caller's folder"
mkdir -p "$caller/in"
sox -n -r 8000 -c 1 -b 16 "$caller/in/song.wav" synth 0.2 sine 440
cd "$caller"

# The converter: a relative source and a relative target, both in the caller's folder.
"$copy/zelvo" convert in/song.wav --output song.flac > /dev/null
flac -s -t song.flac
"$copy/zelvo" convert -q -f ogg -o out in/song.wav > /dev/null
[ -f out/song.ogg ]
[ ! -e "$copy/song.flac" ] && [ ! -e "$copy/out" ]

# The window: started in the caller's folder with the names as given.
shown="$(QT_QPA_PLATFORM=offscreen "$copy/zelvo" in/song.wav "two words.wav")"
expected="$(printf '%s\n%s\n%s' "$caller" in/song.wav "two words.wav")"
[ "$shown" = "$expected" ] || { echo "the window got: $shown" >&2; exit 1; }
echo "1 passed, 0 failed"
