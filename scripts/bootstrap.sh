#!/usr/bin/env bash
# Installs, with apt-get and only when missing, everything the build, the tests and the
# benchmarks need on Debian 12. Safe to run again: it does nothing when all is there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # window
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev fonts-dejavu-core xdg-utils dbus
  # codecs and stand-ins
  libmp3lame-dev libvorbis-dev libogg-dev libflac-dev libfaad-dev libtag1-dev libtagc0-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libsdl2-dev
  libmpg123-dev  # MP3 decoding (libmpg123.so.0, loaded at run time; its header gives the entry types)
  # tests and referees
  libgtest-dev libgmock-dev sox ffmpeg lame flac vorbis-tools mpg123 faad xvfb xauth
  libglib2.0-bin  # gio: launches the desktop entry the menu writer makes
  libopusfile-dev  # Opus reading (libopusfile.so.0, loaded at run time; its header)
  libopusenc-dev  # Opus writing (libopusenc.so.0, loaded at run time; its header)
  opus-tools  # opusenc, opusdec, opusinfo: referees of the Opus tests
  python3-mutagen  # a tag reader and writer independent of TagLib, for the metadata tests
  # benchmarks
  hyperfine time
  # packaging: man pages, icons, and the package's validators and install test
  scdoc
  librsvg2-bin
  desktop-file-utils
  appstream
  lintian
  debootstrap
  # the interface's translations (lrelease) and Qt's own
  qt6-l10n-tools
  qt6-translations-l10n
  # the shard test spreads the batch with GNU parallel
  parallel
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "bootstrap: not root and no sudo; install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "bootstrap: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
