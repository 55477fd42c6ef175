#!/usr/bin/env python3
# Writes the seeds of the hostile-draw targets (fuzz/hostile_draws_fuzz.h's script grammar) into
# the folder given: `in_range` makes graphs of each kind (mip-chained ones among them) and calls
# every operation with ordinary arguments, then draws the mip-chained graphs smaller with mip
# filtering and through corners at infinity or NaN; `edges` does the same with every position
# moved to its end of the int range; `tiles_texts` (and `tiles_texts_edges`, at the ends) makes
# graphs wider or taller than the screen or the largest texture and draws them every way, then
# draws and measures texts the script spells (empty, control characters, a lead byte at the end,
# long runs) in each font. None deletes every graph: that takes the fonts' cache graphs, which are
# dear to make again, and an input that does it is left for the fuzzer to find. `fonts` makes fonts
# from the script's arguments, draws, spaces and measures text in them and deletes one.
# Run as: fuzz/hostile_draws_seeds.py fuzz/corpus/hostile_draws_device (and ..._software).
import os
import struct
import sys

EDGES = [-2**31, -2**31 + 1, 2**31 - 1, 2**31 - 2, -1, 0, 1, 1 << 30, -(1 << 30), 0xFFFF, 0x10000, -65536, 8191,
         8192, -8192, -8193, 1 << 24, -(1 << 24), 1 << 15, -(1 << 15)]


def I(v):  # An Int.
    if -48 <= v <= 111:
        return bytes([v + 48])
    if v in EDGES:
        return bytes([0xA0, EDGES.index(v), 0])
    return bytes([0xD0]) + struct.pack('<i', v)


def F(v):  # A Float.
    if v == int(v) and -40 <= v <= 103:
        return bytes([int(v) + 40, 0])
    return bytes([0xC0]) + struct.pack('<f', v)


# Edge floats by their one selector byte (kEdgeFloats' order).
INF, MINUS_INF, NAN, TWO_TO_31, ABOVE_TWO_TO_31 = (bytes([0x90 + i]) for i in range(5))
FLT_MAX = bytes([0x90 + 20])


def R(a, b, c, d):  # A Rect.
    return I(a) + I(b) + I(c) + I(d)


def H(i):  # The i-th graph the script made.
    return bytes([i])


SCREEN_BACK = bytes([0xC4])  # -1 - 0xC4 % 5 = -2.


def W(v):  # A Word.
    return struct.pack('<I', v & 0xFFFFFFFF)


def call(op, *parts, transparent=0):
    return bytes([transparent, op]) + b''.join(parts)


def SIZE(width, height, kind=0):  # A small graph size (selector 0 .. 12): width and height bytes.
    return bytes([kind, width, height])


LARGEST_TEXTURE = 4096
SCREEN_WIDTH, SCREEN_HEIGHT = 36, 20


def WIDE(width, height, least):  # Wider than the screen: selector 14 (`least`: the smallest side).
    return bytes([14, width - SCREEN_WIDTH, height - least])


def PAST_LIMIT(width, height):  # About the largest texture, across or down, 1 or 2 the other way.
    if width > height:
        return bytes([15, width - LARGEST_TEXTURE + 8, height - 1])
    return bytes([15, height - LARGEST_TEXTURE + 8, 2 | (width - 1)])


def graphs():
    # 0: blank 20 x 12; 1: 8 x 6 from an XRGB image; 2: 10 x 5 from a palette image with alpha;
    # 3: cut from 0; 4: a 16-bit render-target graph; 5: an alpha graph.
    s = call(0, SIZE(20, 12))
    s += call(1, SIZE(7, 5) + bytes([0, 0]) + bytes(range(8 * 4 * 6)) + bytes([0]))
    s += call(1, SIZE(9, 4) + bytes([4, 1]) + bytes(range(12 * 5)) + bytes([1]))
    s += call(2, R(2, 2, 6, 6), H(0))
    s += call(24, bytes([0, 1, 1])) + call(0, SIZE(16, 10)) + call(24, bytes([1, 0, 0])) + call(0, SIZE(9, 9))
    s += call(24, bytes([0, 0, 0]))
    # With mip chains: 6, an XRGB image of 32 x 16 with four levels; 7, a DXT1 file of 16 x 16
    # with all five; 8, an A8R8G8B8 file of 20 x 12 with three; 9, a palette image of 10 x 6 with
    # two, an alpha image and mirrored.
    s += call(30, SIZE(31, 15) + bytes([0, 2, 7, 0, 0])) + call(30, SIZE(15, 15) + bytes([5, 3, 9, 0, 0]))
    s += call(30, SIZE(19, 11) + bytes([7, 1, 11, 0, 0])) + call(30, SIZE(9, 5) + bytes([4, 0, 3, 1, 1]))
    return s


def draws(v):
    # v maps an ordinary position to the one the seed uses.
    s = b''
    for g in range(6):
        s += call(8, I(v(10)), I(v(5)), H(g), transparent=g & 1)
    s += call(9, R(v(4), v(4), v(40), v(30)), H(1))
    s += call(9, R(v(40), v(30), v(4), v(4)), H(2), transparent=1)
    s += call(10, F(v(3)), F(v(2)), F(v(50)), F(v(33)), H(0))
    s += call(11, I(v(30)), I(v(7)), H(1))
    s += call(12, I(v(5)), I(v(6)), R(v(1), v(1), v(5), v(4)), H(0), bytes([0]))
    s += call(12, I(v(5)), I(v(6)), R(v(1), v(1), v(5), v(4)), H(1), bytes([1]))
    s += call(13, F(v(1)), F(v(1)), F(v(30)), F(v(3)), F(v(33)), F(v(25)), F(v(2)), F(v(20)), H(1))
    s += call(14, F(v(0)), F(v(0)), F(v(20)), F(v(20)), R(1, 1, 4, 3), H(0))
    s += call(15, R(v(3), v(3), v(60), v(30)), W(0x123456), bytes([0]))
    s += call(16, R(v(60), v(30), v(3), v(3)), W(0xFFFFFF), bytes([1]))
    s += call(15, R(v(5), v(5), v(6), v(30)), W(0x00FF00), bytes([2, 1]))
    s += call(22, R(v(2), v(2), 0, 0), I(4), I(4), R(v(9), v(2), 2, 1), I(3), I(3), R(v(20), v(20), 1, 1), I(v(5)),
              I(v(5)), R(0, 0, 0, 0), I(1), I(1), H(1), bytes([3]))
    return s


def mips(v):
    # Filtered between levels (filter mode 2), each mip-chained graph drawn at a quarter of its size
    # or less, then through corners at infinity, NaN and past INT_MAX.
    s = call(23, bytes([1, 2]))
    for g in range(6, 10):
        s += call(9, R(v(2), v(2), v(10), v(6)), H(g), transparent=g & 1)
    s += call(14, F(v(0)), F(v(0)), F(v(6)), F(v(3)), R(0, 0, 32, 16), H(6))
    s += call(13, F(2), F(2), F(9), F(3), F(8), F(7), F(1), F(6), H(7))
    s += call(10, F(1), F(1), INF, F(9), H(6))
    s += call(13, F(2), F(2), MINUS_INF, F(2), F(8), NAN, F(1), F(6), H(7))
    s += call(13, F(2), F(2), TWO_TO_31, F(2), ABOVE_TWO_TO_31, F(7), F(1), FLT_MAX, H(8), transparent=1)
    return s + call(23, bytes([1, 0]))


def tiled(v):
    # The graphs over several textures drawn whole, stretched, through corners and in part, on the
    # screen and onto the render-target one, which is also captured into and read. After graphs(),
    # they are 10, a blank graph of 100 x 12; 11, an XRGB image of 4100 x 2 with alpha; 12, a DXT1
    # file of 2 x 4097 with three levels; 13, a render-target graph of 4097 x 2.
    s = call(0, WIDE(100, 12, 0))
    s += call(1, PAST_LIMIT(4100, 2) + bytes([0, 1]) + bytes(range(256)) + bytes([0]))
    s += call(30, PAST_LIMIT(2, 4097) + bytes([5, 1, 21, 0, 0]))
    s += call(24, bytes([0, 1, 0])) + call(0, PAST_LIMIT(4097, 2)) + call(24, bytes([0, 0, 0]))
    for g in range(10, 14):
        s += call(8, I(v(-3)), I(v(2)), H(g), transparent=g & 1)
        s += call(9, R(v(1), v(1), v(30), v(18)), H(g))
        s += call(13, F(1), F(1), F(34), F(3), F(30), F(19), F(2), F(15), H(g))
    s += call(12, I(v(0)), I(v(0)), R(4090, 0, 10, 3), H(11), bytes([1]))
    s += call(14, F(0), F(0), F(35), F(19), R(0, 4090, 4, 7), H(12))
    s += call(4, H(13)) + call(8, I(4090), I(0), H(1)) + call(15, R(4000, 0, 4097, 2), W(0xFF00FF), bytes([0]))
    s += call(20, R(4090, 0, 4097, 2)) + call(4, SCREEN_BACK) + call(19, R(0, 0, 36, 2), H(13))
    return s


def texts(v):
    # Texts from the script: empty, with control characters and a lead byte at the end, and long
    # runs of an even and an odd length, drawn and measured in each font.
    s = b''
    spelled = [bytes([0xF0]), bytes([0x80, 6]) + b'\t\r\n\x1bA\x82',
               bytes([0xC0, 2]) + b'Ab\x82' + bytes([0]), bytes([0xC0, 1]) + b'Z\x93' + bytes([3])]
    for font in range(3):
        for t in spelled:
            s += call(26, I(v(1)), I(v(2)), t, W(0xFFFFFF), W(0xFF), bytes([font, font & 1]))
            s += call(29, t, I(-1), bytes([font, 0]))
    return s


MAKE_FONT_KEY = 0xF0


def make_font(size, thickness, font_type, edge, italic=0, face=0, check=7):
    # Any character set (-1: the current one), the first free slot.
    return call(31, bytes([1, MAKE_FONT_KEY]) + I(size) + I(thickness) + I(font_type) + bytes([1]) + I(edge) +
                I(italic) + bytes([face, 1, check]))


def fonts(v):
    # A font too big to make, then two from the script's arguments (3 and 4: an antialiased edge
    # font with a wide edge, italic, and a plain one given by its character height, in a face no
    # machine has); text in each, spaced and measured; then the first is deleted and its handle
    # used again.
    s = make_font(2**31 - 1, 6, 1, 2) + make_font(14, 9, 3, 6, italic=1) + make_font(-12, 1, 0, -1, face=2, check=8)
    for font in (3, 4):
        s += call(26, I(v(1)), I(v(2)), bytes([1]), W(0xFFFFFF), W(0xFF0000), bytes([font, 0]))
        s += call(28, I(2), bytes([font])) + call(29, bytes([3]), I(-1), bytes([font, 1]))
        s += call(26, I(v(3)), I(v(0)), bytes([4]), W(0x00FF00), W(0), bytes([font, 1]))
    return s + call(31, bytes([0, 0])) + call(26, I(v(1)), I(v(2)), bytes([1]), W(0xFFFFFF), W(0), bytes([3, 0]))


def text(v):
    s = b''
    for font in range(3):  # Text in each font, across and down, measured, then spaced out.
        s += call(26, I(v(2)), I(v(3)), bytes([1 + font]), W(0xFFFF00), W(0x0000FF), bytes([font, 0]))
        s += call(26, I(v(20)), I(v(1)), bytes([3]), W(0x00FFFF), W(0xFF0000), bytes([font, 1]))
        s += call(29, bytes([1]), I(-1), bytes([font, font & 1]))
        s += call(28, I(3 if v(0) == 0 else 1 << 30), bytes([font]))
        s += call(26, I(v(2)), I(v(8)), bytes([1]), W(0xFFFFFF), W(0), bytes([font, 0]))
        s += call(29, bytes([1]), I(-1), bytes([font, 0])) + call(28, I(0), bytes([font]))
    return s


def state(v):
    s = call(5, R(v(2), v(3), v(60), v(35)))
    s += call(6, bytes([1, 1]), I(128), I(200), I(100), I(50))
    s += draws(lambda x: x)
    s += call(6, bytes([1, 2]), I(90), I(255), I(255), I(255))
    s += call(7, H(5), I(128), I(64), bytes([1]))
    s += draws(lambda x: x)
    s += call(7, H(5), I(0), I(0), bytes([0]))
    s += call(6, bytes([1, 0]), I(255), I(255), I(255), I(255))
    s += call(21, bytes([1])) + draws(v) + call(21, bytes([0]))
    s += call(4, H(4)) + draws(v) + call(19, R(0, 0, 9, 9), H(5)) + call(4, SCREEN_BACK) + text(v)
    s += call(18, H(4), R(10, 20, 30, 255)) + call(18, H(0), R(300, -5, 40, 0))
    s += call(17, R(v(1), v(1), v(30), v(20)), bytes([0]))
    s += call(19, R(5, 5, 25, 17), H(0)) + call(20, R(v(0), v(0), v(36), v(20)))
    s += call(3, H(3)) + call(8, I(1), I(1), H(3)) + call(23, bytes([1, 1]))
    s += call(5, R(v(0), v(0), v(36), v(20)))
    return s


def base_images(v):
    s = b''
    for kind in range(5):
        shapes = bytes([7, 3, kind, 11, 5, (kind + 1) % 5])
        s += call(25, bytes([1]) + shapes + bytes([0]) + R(v(1), v(0), v(6), v(3)) + I(v(2)) + I(v(1)))
        s += call(25, bytes([1]) + shapes + bytes([1]) + R(v(3), v(1), v(20), v(2)))
        s += call(25, bytes([1]) + shapes + bytes([2]) + R(0, 0, 4, 2) + R(v(1), v(1), v(10), v(5)) + bytes([kind & 1]))
    return s


def memimgs(v):
    s = b''
    for image_format in range(2):
        for op in range(9):
            head = bytes([0, image_format, 15, 7, op & 1, 8, 5, op % 3, 11, 5, 0]) + R(v(1), v(1), v(14), v(7))
            head += bytes([op % 5]) + I(200) + bytes([1, 128, 32, op & 1, (op >> 1) & 1]) + W(0x3F00FF + op)
            body = [
                I(v(2)) + I(v(1)),
                R(v(1), v(1), v(13), v(6)),
                R(v(2), v(2), v(9), v(5)) + bytes([0]),
                R(v(0), v(0), v(15), v(7)) + R(v(15), v(0), v(0), v(7)) + R(v(3), v(6), v(12), v(1)) + bytes([2]) +
                R(v(1), v(6), v(14), v(2)),
                R(v(1), v(1), 0, 0) + R(v(14), v(2), 8, 0) + R(v(3), v(7), 0, 5) + bytes([1]),
                bytes([0]) + R(1, 1, 6, 5) + I(v(2)) + I(v(3)),
                R(v(2), v(2), v(9), v(6)) + bytes([0]),
                bytes([7, 4, 0, 7, 4, 2]) + R(0, 0, 8, 5) + I(v(1)) + I(v(1)) + bytes([1]),
                R(1, 1, 8, 5) + I(v(2)) + I(v(-1)),
            ][op]
            s += call(25, head + bytes([op]) + body)
    return s


def script(v):
    return graphs() + state(v) + mips(v) + base_images(v) + memimgs(v)


def tiles_and_texts(v):
    return graphs() + tiled(v) + texts(v)


def made_fonts(v):
    return graphs() + fonts(v)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    in_range = lambda x: x
    # A position keeps its side: far to the right or bottom, or far to the left or top.
    edges = lambda x: (2**31 - 1 - x) if x > 20 else (-2**31 + abs(x))
    for name, data in (('in_range', script(in_range)), ('edges', script(edges)),
                       ('tiles_texts', tiles_and_texts(in_range)), ('tiles_texts_edges', tiles_and_texts(edges)),
                       ('fonts', made_fonts(in_range))):
        assert len(data) <= 4096, len(data)
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
