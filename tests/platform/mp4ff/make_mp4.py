#!/usr/bin/env python3
"""Writes a small MP4 (M4A) file of one AAC track laid out as asked, for the reader's tests.

The samples are made-up bytes (the reader does not decode): sample i has SIZES[i % len] bytes,
byte j of it (i * 7 + j) % 251. Usage: make_mp4.py OUT [options]; see the argument parser.
"""
import argparse
import struct


def u8(v): return struct.pack('>B', v)
def u16(v): return struct.pack('>H', v)
def u32(v): return struct.pack('>I', v & 0xFFFFFFFF)
def u64(v): return struct.pack('>Q', v)


class Writer:
    def __init__(self, large):
        self.large = set(large.split(',')) if large else set()

    def box(self, kind, *parts, small=False):
        payload = b''.join(parts)
        code = kind.encode('latin-1')
        if kind in self.large or ('all' in self.large and not small):
            return u32(1) + code + u64(16 + len(payload)) + payload
        return u32(8 + len(payload)) + code + payload

    def full(self, kind, version, flags, *parts):
        return self.box(kind, u8(version) + struct.pack('>I', flags)[1:], *parts)


def descriptor(tag, payload):
    # Sizes in four bytes of seven bits, as ffmpeg writes them.
    n = len(payload)
    size = bytes([0x80 | (n >> 21) & 0x7F, 0x80 | (n >> 14) & 0x7F, 0x80 | (n >> 7) & 0x7F, n & 0x7F])
    return u8(tag) + size + payload


def esds(w, asc, object_type, bitrate):
    dsi = descriptor(5, asc) if asc else b''
    dcd = descriptor(4, u8(object_type) + u8(0x15) + b'\0\0\0' + u32(bitrate) + u32(bitrate) + dsi)
    return w.full('esds', 0, 0, descriptor(3, u16(1) + u8(0) + dcd + descriptor(6, b'\x02')))


def item(w, spec):
    # KEY=TYPE:VALUE; KEY may start with '@' for '©'; VALUE 'hex:..' for raw bytes.
    key, rest = spec.split('=', 1)
    kind, value = rest.split(':', 1)
    key = key.replace('@', '\u00a9')
    kind = int(kind)
    if value.startswith('hex'):
        data = bytes.fromhex(value[3:])
    elif kind == 2:
        data = value.encode('utf-16-be')
    else:
        data = value.encode('utf-8')
    return w.box(key, w.box('data', u32(kind) + u32(0) + data))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('out')
    p.add_argument('--samples', type=int, default=20)
    p.add_argument('--sizes', default='300,17,411,1', help='sizes of the samples, repeated')
    p.add_argument('--size-table', default='stsz', choices=['stsz', 'constant', 'stz2-8', 'stz2-16', 'stz2-4'])
    p.add_argument('--claim', type=int, help='the count the size table claims')
    p.add_argument('--per-chunk', type=int, default=3)
    p.add_argument('--co64', action='store_true')
    p.add_argument('--large', default='', help="boxes with 64-bit sizes (a list of types, or 'all' but the sample entry)")
    p.add_argument('--moov-first', action='store_true')
    p.add_argument('--mdat-to-end', action='store_true', help='mdat last, with size 0')
    p.add_argument('--fragments', type=int, default=0, help='samples in movie fragments of this many')
    p.add_argument('--base-is-moof', action='store_true')
    p.add_argument('--fragment-sizes', default='trun', choices=['trun', 'tfhd', 'trex'],
                   help='where the fragments give the sample size (tfhd, trex: one for all)')
    p.add_argument('--asc', default='1210')
    p.add_argument('--object-type', type=lambda v: int(v, 0), default=0x40)
    p.add_argument('--bitrate', type=int, default=128000)
    p.add_argument('--duration', type=int, help='mdhd duration (default 1024 per sample)')
    p.add_argument('--item', action='append', default=[])
    p.add_argument('--qt-meta', action='store_true', help='meta without version and flags')
    p.add_argument('--cut', type=int, default=0, help='bytes cut off the end of the file')
    a = p.parse_args()
    w = Writer(a.large)

    sizes = [int(s) for s in a.sizes.split(',')]
    if a.size_table == 'constant':
        sizes = sizes[:1]
    elif a.size_table == 'stz2-4':
        sizes = [s % 16 or 1 for s in sizes]
    elif a.size_table == 'stz2-8':
        sizes = [s % 256 or 1 for s in sizes]
    samples = [bytes((i * 7 + j) % 251 for j in range(sizes[i % len(sizes)])) for i in range(a.samples)]
    head_count = a.samples if not a.fragments else 0

    ftyp = w.box('ftyp', b'M4A ' + u32(512) + b'M4A isomiso2')
    asc = bytes.fromhex(a.asc)
    mp4a = w.box('mp4a', b'\0' * 6 + u16(1) + u16(0) + u16(0) + u32(0) + u16(2) + u16(16) + u16(0) + u16(0) +
                 u32(44100 << 16), esds(w, asc, a.object_type, a.bitrate), small=True)
    duration = a.duration if a.duration is not None else 1024 * a.samples

    def moov(chunk_offsets, fragment=False):
        n = head_count
        if a.size_table == 'stsz':
            stsz = w.full('stsz', 0, 0, u32(0), u32(a.claim if a.claim is not None else n),
                          b''.join(u32(len(s)) for s in samples[:n]))
        elif a.size_table == 'constant':
            stsz = w.full('stsz', 0, 0, u32(sizes[0]), u32(a.claim if a.claim is not None else n))
        else:
            bits = int(a.size_table.split('-')[1])
            if bits == 4:
                nib = [len(s) for s in samples[:n]] + ([0] if n % 2 else [])
                fields = bytes(nib[i] << 4 | nib[i + 1] for i in range(0, len(nib), 2))
            else:
                fields = b''.join(len(s).to_bytes(bits // 8, 'big') for s in samples[:n])
            stsz = w.full('stz2', 0, 0, b'\0\0\0' + u8(bits), u32(a.claim if a.claim is not None else n), fields)
        runs = [(1, a.per_chunk)] if n else []
        if n % a.per_chunk and n > a.per_chunk:
            runs.append((n // a.per_chunk + 1, n % a.per_chunk))  # the last chunk's fewer samples
        elif n % a.per_chunk:
            runs = [(1, n)]
        stsc = w.full('stsc', 0, 0, u32(len(runs)), b''.join(u32(c) + u32(k) + u32(1) for c, k in runs))
        if a.co64:
            stco = w.full('co64', 0, 0, u32(len(chunk_offsets)), b''.join(u64(o) for o in chunk_offsets))
        else:
            stco = w.full('stco', 0, 0, u32(len(chunk_offsets)), b''.join(u32(o) for o in chunk_offsets))
        stts = w.full('stts', 0, 0, u32(1), u32(n) + u32(1024)) if n else w.full('stts', 0, 0, u32(0))
        stbl = w.box('stbl', w.full('stsd', 0, 0, u32(1), mp4a), stts, stsc, stsz, stco)
        minf = w.box('minf', w.full('smhd', 0, 0, u32(0)), w.box('dinf', w.full('dref', 0, 0, u32(1), w.full('url ', 0, 1))), stbl)
        mdia = w.box('mdia', w.full('mdhd', 0, 0, u32(0), u32(0), u32(44100), u32(0 if fragment else duration), u16(0x55c4), u16(0)),
                     w.full('hdlr', 0, 0, u32(0), b'soun', b'\0' * 12, b'SoundHandler\0'), minf)
        tkhd = w.full('tkhd', 0, 3, u32(0), u32(0), u32(1), u32(0), u32(duration), b'\0' * 60)
        parts = [w.full('mvhd', 0, 0, u32(0), u32(0), u32(1000), u32(0), b'\0' * 80), w.box('trak', tkhd, mdia)]
        if fragment:
            trex_size = len(samples[0]) if a.fragment_sizes == 'trex' else 0
            parts.append(w.box('mvex', w.full('trex', 0, 0, u32(1), u32(1), u32(1024), u32(trex_size), u32(0))))
        if a.item:
            hdlr = w.full('hdlr', 0, 0, u32(0), b'mdir', b'appl', b'\0' * 9)
            ilst = w.box('ilst', *[item(w, s) for s in a.item])
            meta = w.box('meta', hdlr, ilst) if a.qt_meta else w.full('meta', 0, 0, hdlr, ilst)
            parts.append(w.box('udta', meta))
        return w.box('moov', *parts)

    def mdat_box(payload, to_end=False):
        if to_end:
            return u32(0) + b'mdat' + payload
        return w.box('mdat', payload)

    def layout(start, n):
        # Chunk offsets of the first n samples laid out from start.
        offsets, pos = [], start
        for i in range(n):
            if i % a.per_chunk == 0:
                offsets.append(pos)
            pos += len(samples[i])
        return offsets

    mdat_header = 16 if w.large & {'mdat', 'all'} else 8
    head = b''.join(samples[:head_count])
    if a.fragments:
        out = ftyp + moov([], fragment=True)
        for first in range(0, a.samples, a.fragments):
            part = samples[first:first + a.fragments]
            flags = 0x020000 if a.base_is_moof else 0x000001
            if a.fragment_sizes == 'tfhd':
                flags |= 0x000010
            def moof(data_offset, base):
                tfhd = w.full('tfhd', 0, flags, u32(1), u64(base) if not a.base_is_moof else b'',
                              u32(len(part[0])) if a.fragment_sizes == 'tfhd' else b'')
                if a.fragment_sizes == 'trun':
                    trun = w.full('trun', 0, 0x000201, u32(len(part)), u32(data_offset), b''.join(u32(len(s)) for s in part))
                else:
                    trun = w.full('trun', 0, 0x000001, u32(len(part)), u32(data_offset))
                return w.box('moof', w.full('mfhd', 0, 0, u32(first // a.fragments + 1)), w.box('traf', tfhd, trun))
            size = len(moof(0, 0))
            start = len(out)
            box = moof(size + mdat_header, start) if a.base_is_moof else moof(0, start + size + mdat_header)
            out += box + mdat_box(b''.join(part))
    elif a.moov_first:
        size = len(moov(layout(0, head_count)))
        out = ftyp + moov(layout(len(ftyp) + size + mdat_header, head_count)) + mdat_box(head, a.mdat_to_end)
    else:
        out = ftyp + mdat_box(head) + moov(layout(len(ftyp) + mdat_header, head_count))
    if a.cut:
        out = out[:-a.cut]
    with open(a.out, 'wb') as f:
        f.write(out)


main()
