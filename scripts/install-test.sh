#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root (debootstrap minbase: no compiler, no
# codec, no Qt, none of the build packages) with apt-get, and there converts WAV to MP3, OGG,
# FLAC and WMA, MP3 and M4A to WAV, and opens the window on Qt's offscreen platform.
#   scripts/install-test.sh [PACKAGE.deb]     (default: the newest build/zelvo_*.deb)
# Needs root and the Debian mirror. The minbase root is made once and kept as a tarball in
# $ZELVO_ROOT_CACHE (default /var/tmp/zelvo-install-root); each run unpacks a clean copy.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="${1:-$(ls -t "$here"/build/zelvo_*.deb 2>/dev/null | head -1)}"
[ -f "$deb" ] || { echo "install-test: no package; build it with ./zelvo package" >&2; exit 2; }
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
[ "$(id -u)" -eq 0 ] || { echo "install-test: needs root (debootstrap, chroot)" >&2; exit 2; }

cache="${ZELVO_ROOT_CACHE:-/var/tmp/zelvo-install-root}"
base="$cache/bookworm-minbase.tgz"
mkdir -p "$cache"
if [ ! -f "$base" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null
  mirror="$(grep -rhoE 'https?://[^ ]+/debian$' /etc/apt/sources.list /etc/apt/sources.list.d/ \
    2>/dev/null | head -1)"
  mirror="${mirror:-http://deb.debian.org/debian}"
  rm -rf "$cache/make"
  echo "install-test: making the minbase root from $mirror (once)" >&2
  debootstrap --variant=minbase bookworm "$cache/make" "$mirror" >"$cache/debootstrap.log" 2>&1 \
    || { echo "install-test: debootstrap failed, see $cache/debootstrap.log" >&2; exit 2; }
  # The same suites as the build machine, so the package's versioned dependencies resolve.
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s-security bookworm-security main\n' \
    "$mirror" "$mirror" "$mirror" >"$cache/make/etc/apt/sources.list"
  tar -C "$cache/make" -czf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$cache/make"
fi

root="$(mktemp -d "$cache/run.XXXXXX")"
cleanup() {
  for m in proc dev tmp; do umount -l "$root/$m" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
tar -C "$root" -xzf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"
mkdir -p "$root/root/pkg"
cp "$deb" "$root/root/pkg/"
# Test sounds made here with sox; only the files travel into the root, not the tool.
sox -n -r 44100 -c 2 -b 16 "$root/root/pkg/tone.wav" synth 3 sine 440 sine 660
ffmpeg -loglevel error -y -i "$root/root/pkg/tone.wav" -b:a 128k "$root/root/pkg/tone.mp3"
ffmpeg -loglevel error -y -i "$root/root/pkg/tone.wav" -c:a aac -b:a 128k "$root/root/pkg/tone.m4a"

start=$(date +%s)
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 /bin/bash -euo pipefail -c '
  cd /root/pkg
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends ./'"$(basename "$deb")"' >apt.log 2>&1 \
    || { tail -30 apt.log; exit 1; }
  for p in gcc g++ cmake libqt6core6-dev qt6-base-dev libmp3lame-dev ffmpeg sox; do
    if dpkg -s "$p" >/dev/null 2>&1; then echo "build or test package $p came in"; exit 1; fi
  done
  command -v zelvo-convert ZelvoAudioConverter
  man -w zelvo-convert >/dev/null 2>&1 || test -f /usr/share/man/man1/zelvo-convert.1.gz
  mkdir -p out/from-mp3 out/from-m4a
  for f in mp3 ogg flac wma; do zelvo-convert -f $f -o out tone.wav; done
  zelvo-convert -f wav -o out/from-mp3 tone.mp3
  zelvo-convert -f wav -o out/from-m4a tone.m4a
  ls -l out out/from-mp3 out/from-m4a
  for t in out/tone.mp3 out/tone.ogg out/tone.flac out/tone.wma out/from-mp3/tone.wav out/from-m4a/tone.wav; do
    [ -s "$t" ] || { echo "missing $t"; exit 1; }
  done
  # The window: still running after five seconds with a file listed means it started.
  rc=0; QT_QPA_PLATFORM=offscreen timeout 5 ZelvoAudioConverter tone.wav || rc=$?
  [ $rc -eq 124 ] || { echo "the window ended with $rc"; exit 1; }
  echo "window started"
' || rc=$?
rc=${rc:-0}
# The targets judged outside the root, by ffprobe: each decodes to the source's 3 seconds.
if [ $rc -eq 0 ]; then
  for t in tone.mp3 tone.ogg tone.flac tone.wma from-mp3/tone.wav from-m4a/tone.wav; do
    d="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$root/root/pkg/out/$t")"
    echo "  $t: ${d}s"
    awk -v d="$d" 'BEGIN { exit !(d > 2.9 && d < 3.2) }' || { echo "install-test: $t lasts $d s"; rc=1; }
  done
fi
echo "install-test: exit $rc after $(( $(date +%s) - start )) s in a fresh Debian 12 root"
exit $rc
