#!/usr/bin/env python3
# Writes the seeds of the DirectSound buffer target (fuzz/direct_sound_buffers.cpp's script
# grammar) into the folder given: for each sample kind, a buffer of whole frames is created with
# every control, filled through a lock, played looping and once, mixed, moved to a frame's start,
# duplicated and asked for its cursors. No seed holds a partial frame: the target's grammar is
# what leads there.
# Run as: fuzz/direct_sound_buffers_seeds.py fuzz/corpus/direct_sound_buffers
import os
import struct
import sys

KINDS = ['pcm8', 'pcm16', 'pcm24', 'pcm32', 'float32', 'ext16', 'ext24', 'extfloat32']
CONTROLS = 0x20 | 0x40 | 0x80  # Frequency, pan and volume.


def W(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def create(kind, stereo, rate_index, frames):
    # Format: the kind, mono or stereo; a rate from the table. Size: whole frames.
    selector = kind + 8 * (1 if stereo else 0)
    return bytes([0, selector, rate_index]) + W(CONTROLS) + bytes([2, frames - 1, 1])


def script(kind, stereo):
    s = create(kind, stereo, 4, 64)
    # Lock the first frames (a frame's start, whole frames), fill, unlock with the sizes given.
    s += bytes([3, 0, 0, 0, 0, 2, 15, 0, 0x40, 1, 1])
    s += bytes([4, 0, 1]) + W(1)  # Play looping.
    s += bytes([9, 100, 10, 0])
    s += bytes([6, 0, 2]) + bytes([7, 0]) + W(-500) + W(300)
    s += bytes([9, 0xC0]) + W(2000) + bytes([10, 0])
    s += bytes([8, 0, 0, 10, 0]) + bytes([1, 0])  # Cursor to frame 10; duplicate.
    s += bytes([4, 1, 1]) + W(0) + bytes([9, 50, 5, 0, 9, 50, 10, 1, 2, 0])
    return s


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for kind, name in enumerate(KINDS):
        for stereo in (False, True):
            with open(os.path.join(folder, f"{name}_{'stereo' if stereo else 'mono'}"), 'wb') as out:
                out.write(script(kind, stereo))


if __name__ == '__main__':
    main()
