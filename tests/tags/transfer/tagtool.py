#!/usr/bin/python3
"""Tags test files through mutagen, a reader and writer independent of TagLib.

  tagtool.py write FILE KIND SPEC.json   KIND: id3v23 id3v24 flac ogg opus asf mp4
  tagtool.py read FILE                   prints one line per value and per picture:
                                         F<TAB>KEY<TAB>VALUE
                                         P<TAB>TYPE<TAB>MIME<TAB>DESC<TAB>SIZE<TAB>SHA256
                                         (tabs and line breaks in texts as \t and \n)

SPEC: {"fields": {KEY: [values]}, "pictures": [{"type": 3, "mime": "...", "desc": "...",
"path": "..."}]}. Keys are the common uppercase names (TITLE, ARTIST, TRACKNUMBER, ...);
each format's own names are mapped here, so the test compares one vocabulary.
"""
import base64
import hashlib
import json
import struct
import sys

import mutagen
from mutagen import id3
from mutagen.asf import ASF, ASFByteArrayAttribute, ASFUnicodeAttribute
from mutagen.flac import FLAC, Picture
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis

ID3_TEXT = {"TITLE": "TIT2", "ARTIST": "TPE1", "ALBUM": "TALB", "ALBUMARTIST": "TPE2",
            "GENRE": "TCON", "DATE": "TDRC", "TRACKNUMBER": "TRCK", "DISCNUMBER": "TPOS",
            "COMPOSER": "TCOM", "BPM": "TBPM", "COPYRIGHT": "TCOP", "LANGUAGE": "TLAN",
            "ENCODEDBY": "TENC"}
ID3_TXXX = {"MUSICBRAINZ_ALBUMID": "MusicBrainz Album Id",
            "MUSICBRAINZ_ARTISTID": "MusicBrainz Artist Id"}
ASF_NAMES = {"TITLE": "Title", "ARTIST": "Author", "COMMENT": "Description",
             "COPYRIGHT": "Copyright", "ALBUM": "WM/AlbumTitle", "ALBUMARTIST": "WM/AlbumArtist",
             "GENRE": "WM/Genre", "DATE": "WM/Year", "TRACKNUMBER": "WM/TrackNumber",
             "DISCNUMBER": "WM/PartOfSet", "COMPOSER": "WM/Composer", "BPM": "WM/BeatsPerMinute",
             "LYRICS": "WM/Lyrics", "LANGUAGE": "WM/Language", "ENCODEDBY": "WM/EncodedBy",
             "MUSICBRAINZ_ALBUMID": "MusicBrainz/Album Id"}
MP4_NAMES = {"TITLE": "\xa9nam", "ARTIST": "\xa9ART", "ALBUM": "\xa9alb", "ALBUMARTIST": "aART",
             "GENRE": "\xa9gen", "DATE": "\xa9day", "COMPOSER": "\xa9wrt", "COMMENT": "\xa9cmt",
             "LYRICS": "\xa9lyr", "COPYRIGHT": "cprt"}
MP4_FREEFORM = {"MUSICBRAINZ_ALBUMID": "MusicBrainz Album Id"}


def picture_bytes(p):
    with open(p["path"], "rb") as f:
        return f.read()


def flac_picture(p):
    pic = Picture()
    pic.type = p["type"]
    pic.mime = p["mime"]
    pic.desc = p["desc"]
    pic.data = picture_bytes(p)
    return pic


def write_id3(path, spec, version):
    tags = id3.ID3()
    for key, values in spec["fields"].items():
        if key in ID3_TEXT:
            tags.add(getattr(id3, ID3_TEXT[key])(encoding=3, text=values))
        elif key == "COMMENT":
            tags.add(id3.COMM(encoding=3, lang="eng", desc="", text=values))
        elif key == "LYRICS":
            tags.add(id3.USLT(encoding=3, lang="eng", desc="", text=values[0]))
        else:
            tags.add(id3.TXXX(encoding=3, desc=ID3_TXXX.get(key, key), text=values))
    for p in spec.get("pictures", []):
        tags.add(id3.APIC(encoding=3, mime=p["mime"], type=p["type"], desc=p["desc"],
                          data=picture_bytes(p)))
    tags.save(path, v2_version=version, v23_sep="/")


def write_vorbis(path, spec, kind):
    f = {"flac": FLAC, "ogg": OggVorbis, "opus": OggOpus}[kind](path)
    if f.tags is None:
        f.add_tags()
    for key, values in spec["fields"].items():
        f.tags[key] = values
    blocks = []
    for p in spec.get("pictures", []):
        if kind == "flac":
            f.add_picture(flac_picture(p))
        else:
            blocks.append(base64.b64encode(flac_picture(p).write()).decode("ascii"))
    if blocks:
        f.tags["METADATA_BLOCK_PICTURE"] = blocks
    f.save()


def asf_picture_value(p):
    data = picture_bytes(p)
    text = lambda s: s.encode("utf-16-le") + b"\0\0"
    return struct.pack("<BI", p["type"], len(data)) + text(p["mime"]) + text(p["desc"]) + data


def write_asf(path, spec):
    f = ASF(path)
    for key, values in spec["fields"].items():
        name = ASF_NAMES.get(key, key.lower() if key.startswith("REPLAYGAIN_") else key)
        f.tags[name] = [ASFUnicodeAttribute(v) for v in values]
    pics = [ASFByteArrayAttribute(asf_picture_value(p)) for p in spec.get("pictures", [])]
    if pics:
        f.tags["WM/Picture"] = pics
    f.save()


def write_mp4(path, spec):
    f = MP4(path)
    if f.tags is None:
        f.add_tags()
    fields = dict(spec["fields"])
    track, total = fields.pop("TRACKNUMBER", ["0"])[0], fields.pop("TRACKTOTAL", ["0"])[0]
    if "/" in track:
        track, total = track.split("/")
    if track != "0":
        f.tags["trkn"] = [(int(track), int(total))]
    disc = fields.pop("DISCNUMBER", None)
    if disc:
        n, _, m = disc[0].partition("/")
        f.tags["disk"] = [(int(n), int(m or 0))]
    if "BPM" in fields:
        f.tags["tmpo"] = [int(v) for v in fields.pop("BPM")]
    for key, values in fields.items():
        if key in MP4_NAMES:
            f.tags[MP4_NAMES[key]] = values
        else:
            name = MP4_FREEFORM.get(key, key.lower() if key.startswith("REPLAYGAIN_") else key)
            f.tags["----:com.apple.iTunes:" + name] = [MP4FreeForm(v.encode("utf-8")) for v in values]
    covers = []
    for p in spec.get("pictures", []):
        fmt = MP4Cover.FORMAT_PNG if p["mime"] == "image/png" else MP4Cover.FORMAT_JPEG
        covers.append(MP4Cover(picture_bytes(p), imageformat=fmt))
    if covers:
        f.tags["covr"] = covers
    f.save()


def picture_entry(kind, mime, desc, data):
    return {"type": kind, "mime": mime, "desc": desc, "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest()}


def read_id3(tags):
    fields, pictures = {}, []
    reverse = {v: k for k, v in ID3_TEXT.items()}
    reverse_txxx = {v.upper(): k for k, v in ID3_TXXX.items()}
    for frame in tags.values():
        fid = frame.FrameID
        if fid in reverse:
            fields[reverse[fid]] = [str(t) for t in frame.text]
        elif fid == "TXXX":
            key = reverse_txxx.get(frame.desc.upper(), frame.desc.upper())
            fields[key] = [str(t) for t in frame.text]
        elif fid == "COMM" and frame.desc == "":
            fields["COMMENT"] = [str(t) for t in frame.text]
        elif fid == "USLT":
            fields["LYRICS"] = [frame.text]
        elif fid == "UFID" and frame.owner == "http://musicbrainz.org":
            fields["MUSICBRAINZ_TRACKID"] = [frame.data.decode("utf-8")]
        elif fid == "APIC":
            pictures.append(picture_entry(int(frame.type), frame.mime, frame.desc, frame.data))
        elif fid.startswith("T"):
            fields[fid] = [str(t) for t in frame.text]
    return fields, pictures


def read_asf_picture(value):
    kind, size = struct.unpack_from("<BI", value, 0)
    at = 5
    strings = []
    for _ in range(2):
        end = at
        while value[end:end + 2] != b"\0\0":
            end += 2
        strings.append(value[at:end].decode("utf-16-le"))
        at = end + 2
    return picture_entry(kind, strings[0], strings[1], value[at:at + size])


def read(path):
    f = mutagen.File(path)
    fields, pictures = {}, []
    if f is None or f.tags is None:
        pass
    elif isinstance(f.tags, id3.ID3):
        fields, pictures = read_id3(f.tags)
    elif isinstance(f, ASF):
        reverse = {v: k for k, v in ASF_NAMES.items()}
        for name, values in f.tags.items():
            if name == "WM/Picture":
                pictures = [read_asf_picture(v.value) for v in values]
            else:
                fields[reverse.get(name, name.upper())] = [str(v.value) for v in values]
    else:
        for key, values in f.tags.items():
            if key.upper() == "METADATA_BLOCK_PICTURE":
                for v in values:
                    pic = Picture(base64.b64decode(v))
                    pictures.append(picture_entry(pic.type, pic.mime, pic.desc, pic.data))
            else:
                fields[key.upper()] = [v.decode("utf-8") if isinstance(v, bytes) else str(v)
                                       for v in values]
        if isinstance(f, FLAC):
            pictures += [picture_entry(p.type, p.mime, p.desc, p.data) for p in f.pictures]
    escape = lambda t: str(t).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
    for key in sorted(fields):
        for value in fields[key]:
            print("F\t%s\t%s" % (key, escape(value)))
    for p in pictures:
        print("P\t%d\t%s\t%s\t%d\t%s" % (p["type"], p["mime"], escape(p["desc"]), p["size"], p["sha256"]))


def main():
    if sys.argv[1] == "read":
        read(sys.argv[2])
        return
    path, kind = sys.argv[2], sys.argv[3]
    with open(sys.argv[4], encoding="utf-8") as s:
        spec = json.load(s)
    if kind in ("id3v23", "id3v24"):
        write_id3(path, spec, 3 if kind == "id3v23" else 4)
    elif kind in ("flac", "ogg", "opus"):
        write_vorbis(path, spec, kind)
    elif kind == "asf":
        write_asf(path, spec)
    elif kind == "mp4":
        write_mp4(path, spec)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
