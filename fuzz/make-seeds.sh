#!/usr/bin/env bash
# Remakes the fuzz targets' seed corpus (fuzz/corpus/TARGET/): a few small, valid files per
# reader, made by the referee tools, so that a short fuzzing run starts inside each format
# instead of having to discover its magic numbers first. Each file is a few KiB.
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/corpus"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
rm -rf "$out"
mkdir -p "$out"/{id3_fuzz,wave_fuzz,flac_fuzz,vorbis_fuzz,mp4_fuzz,adts_fuzz,wma_reader_fuzz}

sox -n -r 8000 -c 1 -b 16 "$tmp/mono.wav" synth 0.1 sine 440
sox -n -r 8000 -c 2 -b 16 "$tmp/stereo.wav" synth 0.1 sine 440 sine 660
ff() { ffmpeg -v error -nostdin -y "$@"; }

# ID3: version 2.3 and 2.4 tags with Latin and Cyrillic text, ID3v1 at the end.
lame --quiet -b 8 --add-id3v2 --tt "Песня" --ta "Artist" --tl "Album" --ty 2001 --tn 3/9 --tg Rock \
  "$tmp/mono.wav" "$out/id3_fuzz/v23_and_v1.mp3"
lame --quiet -b 8 --id3v2-only --id3v2-utf16 --tt "Title" --ta "Исполнитель" --tc "comment" \
  "$tmp/mono.wav" "$out/id3_fuzz/v2_utf16.mp3"
ff -i "$tmp/mono.wav" -c:a libmp3lame -b:a 8k -id3v2_version 4 -metadata title="Title" \
  -metadata artist="Artist" -metadata date=2020 "$out/id3_fuzz/v24.mp3"

# WAV: integer, float, 8-bit, ADPCM (IMA and Microsoft), extensible, MP3 inside, INFO tags.
sox "$tmp/stereo.wav" -b 16 "$out/wave_fuzz/pcm16.wav"
sox "$tmp/mono.wav" -b 8 -e unsigned-integer "$out/wave_fuzz/pcm8.wav"
sox "$tmp/mono.wav" -b 32 -e floating-point "$out/wave_fuzz/float32.wav"
sox "$tmp/mono.wav" -e ima-adpcm "$out/wave_fuzz/ima_adpcm.wav"
sox "$tmp/mono.wav" -e ms-adpcm "$out/wave_fuzz/ms_adpcm.wav"
ff -i "$tmp/stereo.wav" -c:a pcm_s24le -rf64 never -write_bext 0 "$out/wave_fuzz/pcm24.wav"
ff -i "$tmp/mono.wav" -c:a pcm_s16le -metadata title="Title" -metadata artist="Artist" "$out/wave_fuzz/info_tags.wav"
ff -i "$tmp/mono.wav" -c:a libmp3lame -b:a 8k -f wav "$out/wave_fuzz/mp3_in_wav.wav"

# FLAC: plain, with Vorbis comments and a seek table, 24-bit.
flac -s -f --no-padding -o "$out/flac_fuzz/plain.flac" "$tmp/mono.wav"
flac -s -f --no-padding -T TITLE=Title -T ARTIST=Исполнитель -T DATE=2001 -S 10x -o "$out/flac_fuzz/tagged.flac" "$tmp/stereo.wav"
sox "$tmp/stereo.wav" -b 24 "$tmp/s24.wav"
flac -s -f --no-padding -o "$out/flac_fuzz/pcm24.flac" "$tmp/s24.wav" 2>/dev/null

# Ogg Vorbis: mono and stereo with comments.
oggenc -Q -q 0 -o "$out/vorbis_fuzz/mono.ogg" "$tmp/mono.wav"
oggenc -Q -q 0 -t Title -a Artist -d 2001 -o "$out/vorbis_fuzz/tagged.ogg" "$tmp/stereo.wav"

# AAC: MP4/M4A with tags, raw ADTS (also behind an ID3v2 tag).
ff -i "$tmp/stereo.wav" -c:a aac -b:a 16k -metadata title="Title" -metadata artist="Artist" "$out/mp4_fuzz/tagged.m4a"
ff -i "$tmp/mono.wav" -c:a aac -b:a 16k -movflags +faststart "$out/mp4_fuzz/faststart.mp4"
ff -i "$tmp/stereo.wav" -t 0.05 -c:a alac "$out/mp4_fuzz/alac.m4a"
ff -i "$tmp/stereo.wav" -c:a aac -b:a 16k -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 30000 \
  "$out/mp4_fuzz/fragmented.m4a"
# Layouts ffmpeg does not write: 64-bit offsets and box sizes, compact sample sizes, an item list.
python3 "$here/../tests/platform/mp4ff/make_mp4.py" "$out/mp4_fuzz/co64_stz2.m4a" --samples 8 --sizes 40,9 \
  --co64 --size-table stz2-16 --large moov,mdat --item '@nam=2:Title' --item gnre=0:hex0009 --item trkn=0:hex000000030009
ff -i "$tmp/stereo.wav" -c:a aac -b:a 16k -f adts "$out/adts_fuzz/stereo.aac"
ff -i "$tmp/mono.wav" -c:a aac -b:a 16k -f adts "$tmp/mono.aac"
{ printf 'ID3\x03\x00\x00\x00\x00\x00\x0e'; printf 'TIT2\x00\x00\x00\x04\x00\x00\x00Tit'; cat "$tmp/mono.aac"; } \
  > "$out/adts_fuzz/id3_then_adts.aac"

# WMA (through the Windows Media stand-in) and MP3 read the same way.
ff -i "$tmp/stereo.wav" -c:a wmav2 -b:a 32k -metadata title="Title" -metadata author="Artist" "$out/wma_reader_fuzz/tagged.wma"
ff -i "$tmp/mono.wav" -c:a wmav1 -b:a 32k "$out/wma_reader_fuzz/wmav1.wma"
cp "$out/id3_fuzz/v23_and_v1.mp3" "$out/wma_reader_fuzz/tagged.mp3"

du -sh "$out"/* | sed "s|$here/||"
