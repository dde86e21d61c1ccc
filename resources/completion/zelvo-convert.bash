# bash completion for zelvo-convert: options, their values, and audio files and folders.
_zelvo_convert() {
  local cur prev
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  local sources='@(mp3|wav|wma|ogg|flac|mp4|m4a|aac|MP3|WAV|WMA|OGG|FLAC|MP4|M4A|AAC)'

  case "$prev" in
    -f|--format)   COMPREPLY=($(compgen -W 'mp3 wav ogg flac wma' -- "$cur")); return ;;
    -b|--bitrate)  COMPREPLY=($(compgen -W '32 40 56 64 80 96 112 128 160 192 224 256 320' -- "$cur")); return ;;
    -m|--mode)     COMPREPLY=($(compgen -W 'mono dual stereo joint' -- "$cur")); return ;;
    --name)        COMPREPLY=($(compgen -W 'original artist-title numbered' -- "$cur")); return ;;
    --on-exist)    COMPREPLY=($(compgen -W 'rename skip overwrite' -- "$cur")); return ;;
    --tags)        COMPREPLY=($(compgen -W 'all basic none' -- "$cur")); return ;;
    -j|--jobs)     COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 4)")" -- "$cur")); return ;;
    -o|--output-dir) compopt -o filenames; COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --output)      compopt -o filenames; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --serve|--serve-address|--max-clients) return ;;
    --shard)       COMPREPLY=($(compgen -W '1/2 2/2 1/3 2/3 3/3 1/4 2/4 3/4 4/4' -- "$cur")); return ;;
  esac

  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W '-f --format -b --bitrate -m --mode -o --output-dir --output
      --next-to-source --name --on-exist --tags -r --recursive -j --jobs --json -q --quiet
      --dry-run --shard -h --help
      --version --serve --serve-address --max-clients --loop' -- "$cur"))
    return
  fi
  # Sources: folders and the audio files the converter reads.
  compopt -o filenames
  local IFS=$'\n'
  COMPREPLY=($(compgen -d -- "$cur"))
  local f
  while IFS= read -r f; do
    [[ -d "$f" ]] && continue
    # shellcheck disable=SC2053
    [[ "$f" == *.$sources ]] && COMPREPLY+=("$f")
  done < <(compgen -f -- "$cur")
}
shopt -s extglob
complete -F _zelvo_convert zelvo-convert
