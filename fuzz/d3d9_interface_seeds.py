#!/usr/bin/env python3
# Writes the seeds of the d3d9_interface target (fuzz/d3d9_interface.cpp's script of calls) into the
# folder given: scenes a program makes, each through another part of the device's interface. A
# textured quad from vertex and 16-bit index buffers; a mesh in the middle of a large buffer drawn
# through 32-bit indices with a base vertex; meshes laid out by declarations; indexed draws and
# points from user memory; UpdateSurface and UpdateTexture from system memory; ColorFill, StretchRect,
# GetRenderTargetData and Present with rectangles; a render-target texture drawn into while it is
# sampled; textures of many formats and sizes, locked in parts; a thin textured sliver; Clear with
# rectangles and a Reset.
# Run as: fuzz/d3d9_interface_seeds.py fuzz/corpus/d3d9_interface
import os
import struct
import sys

# The calls, in the order of the target's switch.
(MAKE_TEXTURE, MAKE_SURFACE, TAKE_SURFACE, MAKE_VERTEX_BUFFER, MAKE_INDEX_BUFFER, WRITE_BUFFER, MAKE_DECLARATION,
 LOCK, BIND, STATES, BEGIN, END, DRAW, COPY, CLEAR, RESET) = range(16)

# d3d9_script.h's kEdgeIntegers and d3d9_interface_objects.h's tables, in their order.
EDGE_INTEGERS = [
    0xFFFFFFFF, 0xFFFFFFFE, 0x80000000, 0x7FFFFFFF, 0x80000001, 0xFFFF0001, 0x0000FFFF, 0x00010000,
    0x00010001, 0x00010002, 0x00020000, 0x00007FFF, 0x00008000, 0xFFFF8000, 0x40000000, 0x3FFFFFFF,
    0xC0000000, 0x55555556, 0xAAAAAAAB, 0x00000100, 0x000000FF, 0x00001000, 0x00001001, 0x01000000,
    0x10000000, 0x7FFFFFFD, 0xFFFFFFF0, 0x7FFFFFFE, 0xFFFFFF00, 0x00100000, 0x000FFFFF, 0xFFFFFFFD]
FORMATS = ['A8R8G8B8', 'X8R8G8B8', 'R5G6B5', 'X1R5G5B5', 'A1R5G5B5', 'A4R4G4B4', 'R8G8B8', 'R3G3B2', 'A8',
           'A8R3G3B2', 'X4R4G4B4', 'A2B10G10R10', 'A8B8G8R8', 'X8B8G8R8', 'A2R10G10B10', 'L8', 'A8L8', 'DXT1', 'DXT2',
           'DXT3', 'DXT4', 'DXT5', 'D16', 'D24S8', 'D32', 'D16_LOCKABLE', 'D24X8', 'UNKNOWN', 'INDEX16']
USAGE_NONE, USAGE_DYNAMIC, USAGE_RENDERTARGET, USAGE_WRITEONLY = 0, 1, 2, 3
DEFAULT, MANAGED, SYSTEMMEM, SCRATCH = 0, 1, 2, 3
# kFvfs' order.
FVF_RHW_DIFFUSE, FVF_RHW_DIFFUSE_TEX1, FVF_RHW_SPECULAR_TEX1, FVF_XYZ_DIFFUSE, FVF_XYZ_DIFFUSE_TEX1 = 0, 1, 2, 3, 4
POINTS, LINES, LINE_STRIP, TRIANGLES, STRIP, FAN = 1, 2, 3, 4, 5, 6
# kRenderStates', kStageStates' and kSamplerStates' order.
RS_CULLMODE, RS_ALPHABLENDENABLE, RS_LIGHTING, RS_ZENABLE = 8, 12, 29, 0
TSS_COLORARG2, TSS_ALPHAOP, TSS_ALPHAARG2 = 2, 3, 5
SAMP_ADDRESSU, SAMP_ADDRESSV, SAMP_MAGFILTER, SAMP_MINFILTER = 0, 1, 3, 4
# Declaration types and usages, as the target's everyday lists pick them.
FLOAT2, FLOAT3, FLOAT4, D3DCOLOR = 0, 1, 2, 3
POSITION, POSITIONT, COLOR, TEXCOORD = 0, 1, 2, 3


def I(v):  # An integer argument.
    v &= 0xFFFFFFFF
    if v < 0x80:
        return bytes([v])
    if v in EDGE_INTEGERS:
        return bytes([0x80 + EDGE_INTEGERS.index(v)])
    return bytes([0xF0]) + struct.pack('<I', v)


def F(v):  # A float argument.
    if v * 2 == int(v * 2) and -16 <= v <= 63.5:
        return bytes([int(v * 2) + 32])
    return bytes([0xC0]) + struct.pack('<f', v)


def C(v):  # A colour in a float slot: any bits.
    return bytes([0xC0]) + struct.pack('<I', v)


def W(v):  # A raw word.
    return struct.pack('<I', v & 0xFFFFFFFF)


def S(v):  # A side in texels.
    return bytes([v - 1]) if 1 <= v <= 32 else bytes([0xF0]) + struct.pack('<H', v - 1)


def FMT(name):
    return bytes([FORMATS.index(name)])


def R(rect):  # Null, or a rectangle.
    if rect is None:
        return bytes([0]) + I(0) * 4
    return bytes([1]) + b''.join(I(v) for v in rect)


def P(point):
    if point is None:
        return bytes([0]) + I(0) * 2
    return bytes([1]) + I(point[0]) + I(point[1])


def texture(slot, width, height, levels, usage, fmt, pool, seed=7):
    return bytes([MAKE_TEXTURE, slot]) + S(width) + S(height) + bytes([levels, usage]) + FMT(fmt) + bytes([pool, seed])


def render_target(slot, width, height, fmt, lockable=1):
    return bytes([MAKE_SURFACE, slot, 0]) + S(width) + S(height) + FMT(fmt) + bytes([lockable])


def plain_surface(slot, width, height, fmt, pool):
    return bytes([MAKE_SURFACE, slot, 1]) + S(width) + S(height) + FMT(fmt) + bytes([pool])


def depth_surface(slot, width, height, fmt='D16'):
    return bytes([MAKE_SURFACE, slot, 2]) + S(width) + S(height) + FMT(fmt) + bytes([0])


def level_of(slot, texture_slot, level=0):
    return bytes([TAKE_SURFACE, slot, 0, texture_slot]) + I(level)


def back_buffer(slot):
    return bytes([TAKE_SURFACE, slot, 1, 0]) + I(0)


def vertex_buffer(slot, length, fvf=FVF_RHW_DIFFUSE_TEX1, pool=MANAGED, usage=USAGE_WRITEONLY):
    return bytes([MAKE_VERTEX_BUFFER, slot]) + I(length) + bytes([usage, fvf, pool])


def index_buffer(slot, length, bits=16, pool=MANAGED):
    return bytes([MAKE_INDEX_BUFFER, slot]) + I(length) + bytes([USAGE_WRITEONLY, 0 if bits == 16 else 1, pool])


def write_vertices(slot, offset, slots):  # Slots: bytes of F() and C() values.
    assert len(slots) < 256
    return bytes([WRITE_BUFFER, slot]) + I(offset) + I(len(slots) * 4) + bytes([len(slots)]) + b''.join(slots)


def write_indices(slot, offset, indices, bits=16):
    size = len(indices) * bits // 8
    return bytes([WRITE_BUFFER, 0x10 | slot]) + I(offset) + I(size) + bytes([len(indices)]) + b''.join(
        I(v) for v in indices)


def declaration(slot, elements):  # (offset, type, usage, index)
    data = bytes([MAKE_DECLARATION, slot, len(elements)])
    for offset, type_, usage, index in elements:
        data += bytes([0, offset, type_, 0, usage, index])
    return data


def lock(which, rect, seed=3, level=0):
    return bytes([LOCK, which, level]) + R(rect) + bytes([seed])


def set_texture(stage, slot):
    return bytes([BIND, 0, slot, stage])


def set_target(slot):
    return bytes([BIND, 1, slot, 0])


def set_depth(slot):
    return bytes([BIND, 2, slot])


def stream(slot, stride, offset=0):
    return bytes([BIND, 3, slot, 0]) + I(offset) + I(stride)


def set_indices(slot):
    return bytes([BIND, 4, slot])


def fvf(index):
    return bytes([BIND, 5, index])


def use_declaration(slot):
    return bytes([BIND, 6, slot])


def render_state(index, value):
    return bytes([STATES, 0, index, value])


def sampler_state(sampler, index, value):
    return bytes([STATES, 2, sampler, index, value])


def identity_transforms():
    return b''.join(bytes([STATES, 3, which, 0]) for which in range(3))


def draw(type_, start, primitives):
    return bytes([DRAW, 0, type_]) + I(start) + I(primitives)


def draw_indexed(type_, base, minimum, count, start, primitives):
    return bytes([DRAW, 1, type_]) + I(base) + I(minimum) + I(count) + I(start) + I(primitives)


def draw_up(type_, primitives, stride, slots):
    return bytes([DRAW, 2, type_]) + I(primitives) + I(stride) + bytes([len(slots)]) + b''.join(slots)


def draw_indexed_up(type_, minimum, count, primitives, bits, stride, indices, slots):
    packed = b''.join(struct.pack('<H' if bits == 16 else '<I', v) for v in indices)
    return (bytes([DRAW, 3, type_]) + I(minimum) + I(count) + I(primitives) + bytes([0 if bits == 16 else 1]) +
            I(stride) + packed + bytes([len(slots)]) + b''.join(slots))


def update_surface(source, rect, destination, point):
    return bytes([COPY, 0, source]) + R(rect) + bytes([destination]) + P(point)


def update_texture(source, destination):
    return bytes([COPY, 1, source, destination])


def stretch(source, from_rect, destination, to_rect, linear=True):
    return bytes([COPY, 2, source]) + R(from_rect) + bytes([destination]) + R(to_rect) + bytes([2 if linear else 1])


def color_fill(surface, rect, color):
    return bytes([COPY, 3, surface]) + R(rect) + W(color)


def read_back(source, destination):
    return bytes([COPY, 4, source, destination])


def present(source=None, destination=None, swap_chain=False):
    return bytes([COPY, 5, 1 if swap_chain else 0]) + R(source) + R(destination)


def clear(rects, flags=1, color=0xFF203040, z=1.0):
    return (bytes([CLEAR, len(rects)]) + b''.join(R(rect) for rect in rects) + bytes([1 if rects else 0, flags]) +
            W(color) + F(z) + I(0))


def reset(width, height, fmt_index=0, depth=False):
    return bytes([RESET]) + S(width) + S(height) + bytes([fmt_index | (0x10 if depth else 0)])


def screen_vertex(x, y, u, v, color=0xFFFFFFFF):  # XYZRHW | DIFFUSE | TEX1: 28 bytes.
    return [F(x), F(y), F(0.5), F(1), C(color), F(u), F(v)]


def quad(left, top, right, bottom):  # Four corners, for a strip or indices 0 1 2, 2 1 3.
    return (screen_vertex(left, top, 0, 0) + screen_vertex(right, top, 1, 0) + screen_vertex(left, bottom, 0, 1) +
            screen_vertex(right, bottom, 1, 1))


def scene(*calls, header=0):
    return bytes([header]) + b''.join(calls)


def stage_state(stage, index, value):
    return bytes([STATES, 1, stage, index, value])


def common_states():  # No culling or lighting; the first stage modulates its texture by the diffuse colour.
    return (render_state(RS_CULLMODE, 1) + render_state(RS_LIGHTING, 0) + stage_state(0, TSS_COLORARG2, 0) +
            stage_state(0, TSS_ALPHAOP, 4) + stage_state(0, TSS_ALPHAARG2, 0))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = {}

    # A textured quad from a managed vertex buffer and 16-bit indices.
    seeds['buffer_quad'] = scene(
        texture(0, 16, 16, 0, USAGE_NONE, 'A8R8G8B8', MANAGED), vertex_buffer(0, 4 * 28),
        write_vertices(0, 0, quad(8, 8, 40, 32)), index_buffer(0, 12), write_indices(0, 0, [0, 1, 2, 2, 1, 3]),
        common_states(), fvf(FVF_RHW_DIFFUSE_TEX1), stream(0, 28), set_indices(0), set_texture(0, 0), bytes([BEGIN]),
        draw_indexed(TRIANGLES, 0, 0, 4, 0, 2), bytes([END]), present())

    # A strip written into the middle of a buffer of 2,500 vertices, drawn through 32-bit indices
    # whose base vertex puts it there, and the same buffer drawn without indices from a start
    # vertex, lines through a smaller stride.
    base = 2000
    seeds['large_buffer_base_vertex'] = scene(
        vertex_buffer(0, 2500 * 28, pool=DEFAULT), write_vertices(0, base * 28, quad(4, 4, 60, 44)),
        index_buffer(0, 6 * 4, bits=32), write_indices(0, 0, [0, 1, 2, 2, 1, 3], bits=32), common_states(),
        fvf(FVF_RHW_DIFFUSE_TEX1), stream(0, 28), set_indices(0), bytes([BEGIN]),
        draw_indexed(TRIANGLES, base, 0, 4, 0, 2), draw(LINE_STRIP, base, 3), bytes([END]), present(), header=4)

    # Untransformed meshes of bare positions laid out by a declaration, each vertex buffer exactly
    # its vertices: a triangle, and a strip of two.
    seeds['declaration_positions'] = scene(
        declaration(0, [(0, FLOAT3, POSITION, 0)]), vertex_buffer(0, 36, fvf=11),
        write_vertices(0, 0, [F(v) for v in (-0.5, -0.5, 0.5, 0, 0.5, 0.5, 0.5, -0.5, 0.5)]), vertex_buffer(1, 48, fvf=11),
        write_vertices(1, 0, [F(v) for v in (-1, -1, 0.25, -1, 0, 0.25, 0, -1, 0.25, 0, 0, 0.25)]), common_states(),
        identity_transforms(), use_declaration(0), stream(0, 12), bytes([BEGIN]), draw(TRIANGLES, 0, 1), stream(1, 12),
        draw(STRIP, 0, 2), bytes([END]))

    # Screen vertices with a colour and texture coordinates in a declaration, from a buffer, textured.
    seeds['declaration_screen'] = scene(
        declaration(1, [(0, FLOAT4, POSITIONT, 0), (16, D3DCOLOR, COLOR, 0), (20, FLOAT2, TEXCOORD, 0)]),
        vertex_buffer(1, 4 * 28), write_vertices(1, 0, quad(30, 4, 62, 36)),
        texture(0, 8, 8, 1, USAGE_NONE, 'X8R8G8B8', MANAGED), set_texture(0, 0), common_states(), use_declaration(1),
        stream(1, 28), bytes([BEGIN]), draw(STRIP, 0, 2), bytes([END]))

    # Indexed draws from user memory: a fan through 16-bit indices, and a strip through 32-bit ones
    # whose vertices start past the first.
    fan = screen_vertex(30, 24, 0.5, 0.5) + screen_vertex(10, 4, 0, 0) + screen_vertex(54, 4, 1, 0) + screen_vertex(
        54, 44, 1, 1) + screen_vertex(10, 44, 0, 1)
    seeds['user_pointer_indices'] = scene(
        texture(0, 16, 8, 0, USAGE_DYNAMIC, 'A4R4G4B4', DEFAULT), set_texture(0, 0), common_states(),
        fvf(FVF_RHW_DIFFUSE_TEX1), bytes([BEGIN]), draw_indexed_up(FAN, 0, 5, 4, 16, 28, [0, 1, 2, 3, 4, 1], fan),
        draw_indexed_up(STRIP, 2, 4, 2, 32, 28, [2, 3, 4, 5], [F(0)] * 14 + quad(20, 20, 40, 40)),
        draw_up(TRIANGLES, 1, 28, fan[:21]), bytes([END]))

    # Points from user memory, each through one 32-bit index.
    seeds['user_pointer_points'] = scene(
        fvf(FVF_RHW_DIFFUSE_TEX1), bytes([BEGIN]), draw_indexed_up(POINTS, 0, 5, 1, 32, 28, [3], fan),
        draw_indexed_up(POINTS, 2, 3, 1, 32, 28, [4], fan), bytes([END]))

    # Tiles of a picture in system memory copied into a default texture, an atlas, each at its point.
    seeds['update_surface'] = scene(
        plain_surface(0, 4, 4, 'A8R8G8B8', SYSTEMMEM), texture(0, 16, 16, 1, USAGE_NONE, 'A8R8G8B8', DEFAULT),
        level_of(1, 0), update_surface(0, None, 1, (0, 0)), update_surface(0, None, 1, (4, 0)),
        update_surface(0, None, 1, (8, 4)), update_surface(0, (1, 1, 3, 4), 1, (12, 12)))

    # A system-memory texture copied whole into a default one, and both drawn.
    seeds['update_texture'] = scene(
        texture(1, 16, 16, 0, USAGE_NONE, 'R5G6B5', SYSTEMMEM), texture(2, 16, 16, 0, USAGE_NONE, 'R5G6B5', DEFAULT),
        update_texture(1, 2), common_states(), fvf(FVF_RHW_DIFFUSE_TEX1), set_texture(0, 1), bytes([BEGIN]),
        draw_up(STRIP, 2, 28, quad(0, 0, 16, 16)), set_texture(0, 2), draw_up(STRIP, 2, 28, quad(20, 0, 52, 32)),
        bytes([END]), present())

    # A render target filled in parts, stretched onto the back buffer, read back, and presented
    # from a part of the back buffer into a rectangle of the window.
    seeds['copies_and_present'] = scene(
        render_target(0, 32, 32, 'X8R8G8B8'), color_fill(0, None, 0xFF102030), color_fill(0, (4, 4, 20, 12), 0xFFFF8000),
        back_buffer(1), stretch(0, (2, 2, 30, 18), 1, (0, 0, 64, 48)), stretch(0, None, 1, (40, 30, 56, 46), False),
        plain_surface(2, 32, 32, 'X8R8G8B8', SYSTEMMEM), read_back(0, 2), present((0, 0, 32, 24), (10, 10, 74, 58)),
        present(None, (0, 0, 128, 96), swap_chain=True), header=8)

    # A render-target texture drawn into while its own texels are sampled, then drawn on the back
    # buffer.
    seeds['render_target_texture'] = scene(
        texture(0, 32, 32, 1, USAGE_RENDERTARGET, 'X8R8G8B8', DEFAULT), level_of(0, 0), back_buffer(1), set_target(0),
        common_states(), fvf(FVF_RHW_DIFFUSE_TEX1), set_texture(0, 0), bytes([BEGIN]),
        draw_up(STRIP, 2, 28, quad(4, 4, 28, 28)), bytes([END]), set_target(1), bytes([BEGIN]),
        draw_up(STRIP, 2, 28, quad(16, 8, 48, 40)), bytes([END]), present())

    # Textures of several formats and sizes (one of 200 x 150), parts of them locked and rewritten,
    # drawn side by side with clamped coordinates.
    formats = scene(
        texture(0, 200, 150, 0, USAGE_NONE, 'R8G8B8', MANAGED), texture(1, 24, 24, 0, USAGE_NONE, 'L8', MANAGED),
        texture(2, 32, 16, 0, USAGE_NONE, 'DXT5', MANAGED), texture(3, 12, 20, 0, USAGE_DYNAMIC, 'A1R5G5B5', DEFAULT),
        lock(0x10 | 0, (10, 20, 110, 70)), lock(0x10 | 2, (4, 0, 16, 8)), lock(0x10 | 3, None, level=1),
        common_states(), sampler_state(0, SAMP_ADDRESSU, 3), sampler_state(0, SAMP_ADDRESSV, 3),
        sampler_state(0, SAMP_MINFILTER, 2), fvf(FVF_RHW_DIFFUSE_TEX1), bytes([BEGIN]))
    for i in range(4):
        formats += set_texture(0, i) + draw_up(STRIP, 2, 28, quad(i * 16, 4, i * 16 + 14, 40))
    seeds['texture_formats'] = formats + texture(0, 16, 16, 0, USAGE_NONE, 'DXT3', MANAGED) + set_texture(
        0, 0) + draw_up(STRIP, 2, 28, quad(0, 30, 30, 46)) + bytes([END])

    # A sliver one pixel wide with a clamped, point-sampled texture across it.
    sliver = screen_vertex(10, 0, 0, 0) + screen_vertex(10, 20, 0, 1) + screen_vertex(10.5, 10, 1, 0.5)
    seeds['thin_sliver'] = scene(
        texture(0, 16, 16, 1, USAGE_NONE, 'A8R8G8B8', MANAGED), set_texture(0, 0), common_states(),
        sampler_state(0, SAMP_ADDRESSU, 3), sampler_state(0, SAMP_ADDRESSV, 3), fvf(FVF_RHW_DIFFUSE_TEX1),
        bytes([BEGIN]), draw_up(TRIANGLES, 1, 28, sliver), bytes([END]))

    # Clears of parts of the target, a Reset to another size and format, a depth surface of its own
    # cleared, and a draw with a depth test after it.
    seeds['clear_and_reset'] = scene(
        clear([(0, 0, 32, 24), (20, 20, 64, 48)]), reset(40, 30, 1, depth=True), depth_surface(0, 40, 30),
        set_depth(0), clear([], flags=3, z=0.5), render_state(RS_ZENABLE, 1), fvf(FVF_RHW_DIFFUSE), bytes([BEGIN]),
        draw_up(TRIANGLES, 1, 20, [F(2), F(2), F(0.5), F(1), C(0xFFFF0000), F(30), F(4), F(0.5), F(1), C(0xFF00FF00),
                                   F(10), F(25), F(0.5), F(1), C(0xFF0000FF)]), bytes([END]), present(), header=4)

    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
