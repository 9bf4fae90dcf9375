#!/usr/bin/env python3
"""Walks the chunk heads of a ".states" file: the 16-byte head and platform
name, then one ROOT chunk per state. Prints the counts of normal and quick
states and whether the chunks end exactly at the end of the file."""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
units = struct.unpack_from('<I', data, 8)[0]
pos = 16 + 2 * units
normal = quick = 0
while pos + 16 <= len(data):
    tag, flags, _name, total = struct.unpack_from('<4sIII', data, pos)
    if tag != b'ROOT' or total < 16:
        break
    if flags & 2:
        quick += 1
    else:
        normal += 1
    pos += total
print('normal=%d quick=%d whole=%d' % (normal, quick, 1 if pos == len(data) else 0))
