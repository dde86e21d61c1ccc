#!/usr/bin/env bash
# Saves a picture of the main window with a few entries as docs/window.png.
# The window is rendered with QWidget::grab on Qt's offscreen platform: no X server needed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/window}"
out="${2:-$here/docs/window.png}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVO_BUILD_APP=ON >/dev/null
fi
ninja -C "$build" -j2 window_screenshot >/dev/null

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
music="$tmp/Музыка"
mkdir -p "$music"
sox -n -r 44100 -c 2 -b 16 "$tmp/tone.wav" synth 215 sine 330 vol 0.2
lame --quiet -b 320 --cbr --id3v2-only --ta "Ансамбль Берёзка" --tt "Летний вечер" "$tmp/tone.wav" "$music/01 Летний вечер.mp3"
lame --quiet -b 192 --cbr --id3v2-only --tv TPE2="Quartet" --tt "Morning Song" "$tmp/tone.wav" "$music/02 Morning Song.mp3"
sox -n -r 44100 -c 2 -b 16 "$music/03 Запись с микрофона.wav" synth 42 sine 440 vol 0.2
flac --silent -T ARTIST="Orchestra" -T TITLE="Overture" -o "$music/04 Overture.flac" "$tmp/tone.wav"

QT_QPA_PLATFORM=offscreen "$build/bin/window_screenshot" "$out" \
  "$music/01 Летний вечер.mp3" "$music/02 Morning Song.mp3" "$music/03 Запись с микрофона.wav" \
  "$music/04 Overture.flac" 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
echo "wrote $out"
