#!/usr/bin/env python3
# Writes the seeds of the d3d9_draw target (fuzz/d3d9_draw.cpp's input, in its order) into the
# folder given: ordinary draws a program makes, each in a different corner of the device. A
# mipmapped sprite drawn smaller than its texture; a mesh in perspective with depth, linear vertex
# fog and a shifted texture; projected texture coordinates; two textured stages with specular and
# table fog in a fan drawn through indices; a line strip through a scissor rectangle.
# Run as: fuzz/d3d9_draw_seeds.py fuzz/corpus/d3d9_draw
import os
import struct
import sys

# Render states, in kStates' order.
RENDER_STATES = ['zenable', 'shademode', 'cullmode', 'alphatest', 'alphafunc', 'alpharef', 'blend', 'srcblend',
                 'destblend', 'blendop', 'scissortest', 'fog', 'specular', 'colorwrite', 'zfunc', 'fogvertexmode',
                 'fogtablemode']
ORDINARY_STATES = dict(zenable=0, shademode=2, cullmode=1, alphatest=0, alphafunc=8, alpharef=0, blend=0, srcblend=5,
                       destblend=6, blendop=1, scissortest=0, fog=0, specular=0, colorwrite=7, zfunc=4, fogvertexmode=0,
                       fogtablemode=0)

# Stage states, in kStageStates' order: colour op and arguments, alpha op and arguments, result
# (stage() adds the coordinate set and the transform flags).
MODULATE_TEXTURE = [4, 2, 0, 4, 2, 0, 1]
DISABLE = [1, 2, 1, 1, 2, 1, 1]
DIFFUSE_ONLY = [3, 2, 0, 3, 2, 0, 1]

# Texture bytes (0 is none): kTextureShapes' order.
CHAIN_ARGB, TWO_LEVEL_565, CHAIN_DXT1, ALPHA_ONLY = 1, 2, 3, 4
# Matrix presets: kPresetMatrices' order.
IDENTITY, PERSPECTIVE, TEXTURE_SHIFT, ZEROS = 0, 1, 2, 3
# Vertex formats: the index into the target's list.
FVF_RHW_DIFFUSE, FVF_RHW_TEX1, FVF_XYZ_TEX1, FVF_RHW_SPECULAR_TEX1, FVF_RHW_TEX4 = 0, 1, 4, 6, 7
LINE_STRIP, TRIANGLES, STRIP, FAN = 3, 4, 5, 6
PROJECTED = 0x20  # The flags selector's projected bit.


def F(v):  # A float.
    if v * 2 == int(v * 2) and -16 <= v <= 63.5:
        return bytes([int(v * 2) + 32])
    return bytes([0xC0]) + struct.pack('<f', v)


def C(v):  # A colour in a vertex slot: any bits.
    return bytes([0xC0]) + struct.pack('<I', v)


def W(v):  # A word.
    return struct.pack('<I', v & 0xFFFFFFFF)


def stage(states, coordinate_set=0, flags=0):
    return bytes(states + [coordinate_set, flags])


def sampler(texture, mag=2, min_=2, mip=2, address=1, max_level=0):
    return bytes([address, address, mag, min_, mip, max_level, texture])


def seed(stages, samplers, viewport, matrices, fog, fvf, primitive, stride, vertices, states=None, depth=0,
         scissor=(0, 0, 64, 48), indexed=0):
    s = dict(ORDINARY_STATES, **(states or {}))
    data = bytes(s[name] for name in RENDER_STATES)
    stages = stages + [stage(DISABLE)] * (3 - len(stages))
    data += b''.join(stages) + bytes(5)
    data += b''.join(samplers + [sampler(0)] * (2 - len(samplers)))
    data += bytes([depth]) + b''.join(W(v) for v in scissor)
    x, y, width, height, min_z, max_z = viewport
    data += bytes([x, y, width, height]) + F(min_z) + F(max_z)
    matrices = matrices + [bytes([IDENTITY])] * (11 - len(matrices))
    data += b''.join(matrices)
    data += b''.join(F(v) for v in fog)
    data += bytes([fvf, primitive - 1, stride - 20, indexed, 1])
    return data + b''.join(vertices)


def screen_vertex(x, y, z, rhw, *rest):
    return F(x) + F(y) + F(z) + F(rhw) + b''.join(rest)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    full = (0, 0, 64, 48, 0, 1)
    seeds = {}

    # A 16 x 8 sprite drawn at 24 x 12 with its texture four times across and down: each pixel spans
    # more than two texels, so a smaller level of the chain is read, blended between levels.
    quad = [(4, 4, 0, 0), (28, 4, 4, 0), (4, 16, 0, 4), (28, 4, 4, 0), (28, 16, 4, 4), (4, 16, 0, 4)]
    seeds['mipmapped_sprite'] = seed(
        [stage(MODULATE_TEXTURE)], [sampler(CHAIN_ARGB)], full, [], (0, 1, 1), FVF_RHW_TEX1, TRIANGLES, 28,
        [screen_vertex(x, y, 0.5, 1, C(0xFFFFFFFF), F(u), F(v)) for x, y, u, v in quad],
        states=dict(blend=1))

    # A strip in perspective (eye depths 2 to 9.5) with a depth test, linear vertex fog from 1 to
    # 10, and its texture coordinates shifted and scaled by the stage's matrix.
    mesh = [(-20, 10, 2, 0, 0), (20, 10, 2, 1, 0), (-20, -10, 9.5, 0, 1), (20, -10, 9.5, 1, 1), (0, -30, 6, 0.5, 2)]
    seeds['perspective_fog'] = seed(
        [stage(MODULATE_TEXTURE, flags=2)], [sampler(TWO_LEVEL_565, mip=1)], full,
        [bytes([IDENTITY]), bytes([IDENTITY]), bytes([PERSPECTIVE]), bytes([TEXTURE_SHIFT])], (1, 10, 0.5),
        FVF_XYZ_TEX1, STRIP, 24,
        [F(x) + F(y) + F(z) + C(0xFF80C0FF) + F(u) + F(v) for x, y, z, u, v in mesh],
        states=dict(zenable=1, fog=1, fogvertexmode=3), depth=1)

    # Four coordinates a vertex, divided by the fourth after the stage's matrix (given in full).
    projector = bytes([0x80]) + b''.join(F(v) for v in (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1))
    corners = [(8, 8, 0, 0, 2), (40, 10, 2, 0, 2), (30, 40, 1, 2, 1.5), (6, 30, 0, 1, 1)]
    seeds['projected_texture'] = seed(
        [stage(MODULATE_TEXTURE, flags=PROJECTED | 4)], [sampler(CHAIN_DXT1, mip=2, address=3)], full,
        [bytes([IDENTITY])] * 3 + [projector], (0, 1, 1), FVF_RHW_TEX4, FAN, 32,
        [screen_vertex(x, y, 0.25, 1, F(u), F(v), F(1), F(q)) for x, y, u, v, q in corners])

    # Two textured stages (the second adds an alpha-only texture through set 0), specular, and
    # exponential table fog on the depth, in a fan drawn through indices.
    # The vertices' first bytes are the indices too (modulo 7): these make the fan 1, 3, 4, 0.
    fan = [(30, 24, 0, 1.5, 0.5, 0.5), (10, 4, 0.75, 1, 0, 0), (54, 4, 0.5, 1, 1, 0), (54, 44, 0.25, 1, 1, 1),
           (10, 44, 1, 1, 0, 1)]
    seeds['two_stages_table_fog'] = seed(
        [stage(MODULATE_TEXTURE), stage([7, 2, 1, 4, 2, 1, 1])],
        [sampler(CHAIN_ARGB, mag=1, min_=2, mip=1, max_level=1), sampler(ALPHA_ONLY, mag=2, min_=1, mip=0)], full, [],
        (0, 1, 2), FVF_RHW_SPECULAR_TEX1, FAN, 32,
        [screen_vertex(x, y, z, rhw, C(0xC0FFFFFF), C(0x00203040), F(u), F(v)) for x, y, z, rhw, u, v in fan],
        states=dict(fog=1, fogtablemode=1, specular=1, shademode=1, blend=1), indexed=1)

    # A line strip in plain colours, through a scissor rectangle and a smaller viewport.
    points = [(2, 2), (60, 40), (30, 5), (5, 30), (63, 0), (0, 47)]
    seeds['lines_scissor'] = seed(
        [stage(DIFFUSE_ONLY)], [], (4, 4, 56, 40, 0.25, 0.75), [], (0, 1, 1), FVF_RHW_DIFFUSE, LINE_STRIP, 20,
        [screen_vertex(x, y, 0.5, 1, C(0xFF00FF00 + i * 0x1020)) for i, (x, y) in enumerate(points)],
        states=dict(scissortest=1), scissor=(8, 6, 50, 36))

    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
