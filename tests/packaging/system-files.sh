#!/usr/bin/env bash
# system-files.sh SOURCE_DIR ZELVO_CONVERT MAN_DIR
# The desktop entry and metainfo validate; every option that zelvo-convert --help lists is in
# its man page and in the bash and zsh completions; the bash completion offers each option's
# values.
set -uo pipefail
src="$1" convert="$2" man="$3"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { if "$@" >/dev/null 2>&1; then echo "ok: $*"; else fail "$*"; "$@" 2>&1 | tail -5; fi; }

check desktop-file-validate "$src/resources/zelvo-audio-converter.desktop"
check appstreamcli validate --no-net "$src"/resources/*.metainfo.xml
grep -q '^Exec=ZelvoAudioConverter %F$' "$src/resources/zelvo-audio-converter.desktop" \
  || fail "the desktop entry does not hand over every selected file (%F)"

# The man pages as built, rendered by man itself.
for page in zelvo-convert zelvo; do
  [ -s "$man/$page.1.gz" ] || { fail "$page.1.gz was not built"; continue; }
  text="$(MANWIDTH=100 man -l "$man/$page.1.gz" 2>/dev/null)"
  for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "SEE ALSO"; do
    grep -q "^$section" <<<"$text" || fail "$page(1) has no $section section"
  done
done
man_text="$(MANWIDTH=200 man -l "$man/zelvo-convert.1.gz" 2>/dev/null)"
for section in "EXIT STATUS" EXAMPLES; do
  grep -q "^$section" <<<"$man_text" || fail "zelvo-convert(1) has no $section section"
done

# Every long option of --help, in the man page and both completions.
options="$("$convert" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)"
[ -n "$options" ] || fail "no option found in --help"
bash_completion="$src/resources/completion/zelvo-convert.bash"
zsh_completion="$src/resources/completion/_zelvo-convert"
for opt in $options; do
  grep -qF -- "$opt" <<<"$man_text" || fail "zelvo-convert(1) does not describe $opt"
  grep -qE -- "(^|[^a-z-])$opt([^a-z-]|$)" "$bash_completion" || fail "bash completion lacks $opt"
  grep -qE -- "(^|[^a-z-])$opt([^a-z-]|$)" "$zsh_completion" || fail "zsh completion lacks $opt"
done

# The bash completion's answers: values after an option, options after "-".
complete_words() {  # complete_words WORD... : what the completion offers for the last word
  bash -c '
    source "$1"; shift
    COMP_WORDS=(zelvo-convert "$@"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    _zelvo_convert 2>/dev/null; printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$@"
}
expect() {  # expect "WORDS" "OFFERS"
  local got; got="$(complete_words $1 | sort | tr '\n' ' ')"
  [ "$got" = "$2" ] && echo "ok: completion of '$1'" || fail "completion of '$1' gave '$got', not '$2'"
}
expect "-f ''" "flac mp3 ogg wav wma "
expect "--format f" "flac "
expect "-m ''" "dual joint mono stereo "
expect "--on-exist ''" "overwrite rename skip "
expect "--tags ''" "all basic none "
expect "--name a" "artist-title "
expect "-b 3" "32 320 "
expect "--js" "--json "

bash -n "$bash_completion" || fail "bash completion does not parse"
if command -v zsh >/dev/null; then zsh -n "$zsh_completion" || fail "zsh completion does not parse"; fi

echo "$failures failed"
[ "$failures" -eq 0 ]
