#!/usr/bin/env python3
"""Copies a built installer to its place on the content site, padded with
trailing bytes (an overlay, which Windows ignores) to the catalogue's size."""
import shutil
import sys

source, target, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(source, 'rb').read()
if len(data) > size:
    sys.exit(f'{source} is {len(data)} bytes, more than the catalogue size {size}')
with open(target + '.part', 'wb') as out:
    out.write(data)
    # Not all zeros, so that transfer compression could not shrink it.
    block = bytes((i * 7919) & 255 for i in range(65536))
    left = size - len(data)
    while left > 0:
        out.write(block[:min(left, len(block))])
        left -= len(block)
shutil.move(target + '.part', target)
