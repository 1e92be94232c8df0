#!/usr/bin/env python3
"""Packs the 7-Zip engine DLL the installer carries as a resource.

    pack-archive-engine.py <engine.dll> <packed output>

The DLL is a third of the installer as it is; packed it is a little over a
third of that. The installer unpacks it with the 7-Zip source's own LZMA
decoder and x86 branch converter (the lzma_dec dependency of
tools/bootstrap.sh), so the packing here is the same pair through liblzma,
Debian's xz library: the x86 filter first (calls and jumps made absolute,
which LZMA finds far more often), then LZMA1 in its raw form.

Layout, little-endian (read by src/zephris_install/src/impl/install/
packed_unzip_tool.cc):
    0   5  LZMA properties: the lc/lp/pb byte, then the dictionary size
    5   8  size of the DLL
    13  4  CRC-32 of the DLL: LZMA has no check of its own, and a DLL that
           decodes to the right size but not the right bytes must not be
           written out and loaded
    17  .  the raw LZMA stream, with its end marker
"""
import lzma
import struct
import sys
import zlib

LC, LP, PB = 3, 0, 2
DICT_SIZE = 1 << 20  # at least the DLL's size: one window over all of it


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, 'rb') as f:
        engine = f.read()
    if len(engine) > DICT_SIZE:
        sys.exit(f'{source}: {len(engine)} bytes, more than the dictionary of {DICT_SIZE}')
    filters = [
        {'id': lzma.FILTER_X86},
        {'id': lzma.FILTER_LZMA1, 'preset': 9 | lzma.PRESET_EXTREME, 'dict_size': DICT_SIZE,
         'lc': LC, 'lp': LP, 'pb': PB, 'nice_len': 273, 'mf': lzma.MF_BT4},
    ]
    stream = lzma.compress(engine, format=lzma.FORMAT_RAW, filters=filters)
    header = struct.pack('<BIQI', (PB * 5 + LP) * 9 + LC, DICT_SIZE, len(engine), zlib.crc32(engine))
    # The round trip through liblzma, before the installer depends on it.
    if lzma.decompress(stream, format=lzma.FORMAT_RAW, filters=filters) != engine:
        sys.exit(f'{source}: the packed engine does not unpack to itself')
    with open(target, 'wb') as f:
        f.write(header + stream)


if __name__ == '__main__':
    main()
