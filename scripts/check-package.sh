#!/usr/bin/env bash
# Checks the Debian package without installing it: the validators (desktop-file-validate,
# appstreamcli, lintian) find no error, the programs' RUNPATH is their own folder and the private
# library folder, and Depends names the package of every library the programs open by soname and no
# build package.
#   scripts/check-package.sh [PACKAGE.deb]     (default: the newest build/zelvo_*.deb)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="${1:-$(ls -t "$here"/build/zelvo_*.deb 2>/dev/null | head -1)}"
[ -f "$deb" ] || { echo "check-package: no package; build it with ./zelvo package" >&2; exit 2; }
status=0
fail() { echo "check-package: $*" >&2; status=1; }

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

desktop-file-validate "$tree"/usr/share/applications/*.desktop || fail "desktop entry"
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml || fail "metainfo"
# Errors fail; warnings are shown.
lintian --tag-display-limit 0 --fail-on error "$deb" || fail "lintian found errors"

for prog in zelvo-convert ZelvoAudioConverter; do
  runpath="$(readelf -d "$tree/usr/bin/$prog" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  [ "$runpath" = '$ORIGIN:$ORIGIN/../lib/zelvo' ] || fail "$prog has RUNPATH '$runpath'"
done
for lib in libwmvcore.so libmp4ff.so; do
  [ -f "$tree/usr/lib/zelvo/$lib" ] || fail "$lib is not in /usr/lib/zelvo"
done

depends="$(dpkg-deb -f "$deb" Depends)"
names=" $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | tr '\n' ' ') "
for soname in $(grep -rhoE '"lib[A-Za-z0-9_+.-]+\.so\.[0-9]+"' "$here/src" | tr -d '"' | sort -u); do
  path="$(ldconfig -p | awk -v s="$soname" '$1 == s && !found { print $NF; found = 1 }')"
  [ -n "$path" ] || { fail "$soname is not installed here"; continue; }
  pkg="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)"
  [ -n "$pkg" ] || pkg="$(dpkg -S "$path" | head -1 | cut -d: -f1)"
  [[ "$names" == *" $pkg "* ]] || fail "$soname ($pkg) is opened at run time but not in Depends"
done
for name in $names; do
  case "$name" in
    *-dev|gcc*|g++*|cpp*|cmake|ninja-build|clang*|googletest|sox|ffmpeg|flac|lame|vorbis-tools|mpg123|faad)
      fail "build or test package $name in Depends" ;;
  esac
done
echo "Depends: $depends"
[ $status -eq 0 ] && echo "check-package: $(basename "$deb") passes"
exit $status
