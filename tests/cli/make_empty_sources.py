#!/usr/bin/env python3
"""Makes sources that hold no decodable audio from whole files made by the usual tools.

usage: make_empty_sources.py DIR   (DIR holds full.wma, full.ogg, full.m4a, full.flac)
"""
import struct
import sys
import os


def cut_wma_after_header(src, dst):
    data = open(src, 'rb').read()
    header_size = struct.unpack_from('<Q', data, 16)[0]
    # The header object and the data object's own header (50 bytes), no packet.
    open(dst, 'wb').write(data[:header_size + 50])


def cut_ogg_after_headers(src, dst):
    data = open(src, 'rb').read()
    # Vorbis puts the identification header on the first page and the comment and setup
    # headers on the second; the third page is the first with audio.
    third = data.find(b'OggS', data.find(b'OggS', 1) + 1)
    open(dst, 'wb').write(data[:third])


def break_mp4_sample_table(src, dst):
    data = bytearray(open(src, 'rb').read())
    at = data.find(b'stsz')
    # version/flags, sample size, then the sample count: no samples.
    struct.pack_into('>I', data, at + 12, 0)
    open(dst, 'wb').write(data)


def flac_with_rate_zero(src, dst):
    data = bytearray(open(src, 'rb').read())
    # STREAMINFO: 20 bits of sample rate from byte 18 (after "fLaC", the block header and
    # the block and frame size limits).
    data[18] = 0
    data[19] = 0
    data[20] &= 0x0F
    open(dst, 'wb').write(data)


def wav_with_empty_data(dst):
    fmt = struct.pack('<HHIIHH', 1, 2, 44100, 44100 * 4, 4, 16)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', 0)
    open(dst, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)


d = sys.argv[1]
cut_wma_after_header(os.path.join(d, 'full.wma'), os.path.join(d, 'header-only.wma'))
cut_ogg_after_headers(os.path.join(d, 'full.ogg'), os.path.join(d, 'headers-only.ogg'))
break_mp4_sample_table(os.path.join(d, 'full.m4a'), os.path.join(d, 'no-samples.m4a'))
flac_with_rate_zero(os.path.join(d, 'full.flac'), os.path.join(d, 'rate-zero.flac'))
wav_with_empty_data(os.path.join(d, 'empty-data.wav'))
