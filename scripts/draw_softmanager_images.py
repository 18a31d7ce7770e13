#!/usr/bin/env python3
"""Draws the software manager's pictures (PNG and the loading GIF).

Standard library only: shapes are sampled 4x4 per pixel for smooth edges,
PNG is written with zlib, the GIF with a small LZW encoder.

    scripts/draw_softmanager_images.py [output folder]

The default folder is softmanager/resources/images.
"""
import math
import os
import struct
import sys
import zlib

SS = 4  # samples per pixel along each axis


# ---------------------------------------------------------------- shapes
# A shape is a function (x, y) -> bool over pixel coordinates (floats).

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in, a0=None, a1=None):
    """A ring, optionally only between angles a0..a1 (degrees, clockwise
    from 3 o'clock in screen coordinates)."""
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        if not (r_in * r_in <= d <= r_out * r_out):
            return False
        if a0 is None:
            return True
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        return lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
    return inside


def segment(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy or 1e-9
    h = w / 2.0

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / ll))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= h * h
    return inside


def polyline(points, w):
    return union(*[segment(*points[i], *points[i + 1], w) for i in range(len(points) - 1)])


def polygon(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[i - 1]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
        return c
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def arc_points(cx, cy, r, a0, a1, steps=24):
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


# ---------------------------------------------------------------- canvas

def hexcolor(s, a=1.0):
    s = s.lstrip('#')
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * w for _ in range(h)]  # premultiplied

    def fill(self, shape, color, bbox=None):
        """color: (r, g, b, a) or a function (x, y) -> (r, g, b, a)."""
        x0, y0, x1, y1 = bbox or (0, 0, self.w, self.h)
        for py in range(max(0, y0), min(self.h, y1)):
            row = self.px[py]
            for px in range(max(0, x0), min(self.w, x1)):
                hits = 0
                for sy in range(SS):
                    fy = py + (sy + 0.5) / SS
                    for sx in range(SS):
                        if shape(px + (sx + 0.5) / SS, fy):
                            hits += 1
                if not hits:
                    continue
                c = color(px + 0.5, py + 0.5) if callable(color) else color
                a = c[3] * hits / (SS * SS)
                r, g, b, da = row[px]
                row[px] = (c[0] * a + r * (1 - a), c[1] * a + g * (1 - a),
                           c[2] * a + b * (1 - a), a + da * (1 - a))

    def rgba(self):
        out = []
        for row in self.px:
            line = bytearray()
            for r, g, b, a in row:
                if a <= 0:
                    line += b'\0\0\0\0'
                else:
                    line += bytes((min(255, round(r / a)), min(255, round(g / a)),
                                   min(255, round(b / a)), min(255, round(a * 255))))
            out.append(bytes(line))
        return out

    def save_png(self, path):
        raw = b''.join(b'\0' + line for line in self.rgba())

        def chunk(tag, data):
            body = tag + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)
        png = b'\x89PNG\r\n\x1a\n'
        png += chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b'IDAT', zlib.compress(raw, 9))
        png += chunk(b'IEND', b'')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(png)


def vgradient(top, bottom, y0, y1, alpha=1.0):
    t0, b0 = hexcolor(top), hexcolor(bottom)

    def color(x, y):
        t = min(1.0, max(0.0, (y - y0) / float(max(1, y1 - y0))))
        return tuple(t0[i] + (b0[i] - t0[i]) * t for i in range(3)) + (alpha,)
    return color


# ---------------------------------------------------------------- GIF

def lzw_encode(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    size, nxt = min_size + 1, end + 1
    table = {(i,): i for i in range(clear)}
    acc, nbits, out = 0, 0, bytearray()

    def put(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xff)
            acc >>= 8
            nbits -= 8

    put(clear)
    w = ()
    for k in indices:
        wk = w + (k,)
        if wk in table:
            w = wk
            continue
        put(table[w])
        if nxt < 4096:
            table[wk] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            put(clear)
            table = {(i,): i for i in range(clear)}
            size, nxt = min_size + 1, end + 1
        w = (k,)
    if w:
        put(table[w])
    put(end)
    if nbits:
        out.append(acc & 0xff)
    return bytes(out)


def save_gif(path, w, h, palette, frames, delay_cs):
    """palette: list of (r, g, b), index 0 transparent, at most 16 entries.
    frames: lists of w*h palette indices."""
    bits = 4
    pal = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette))
    data = bytearray(b'GIF89a')
    data += struct.pack('<HHBBB', w, h, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    for r, g, b in pal:
        data += bytes((r, g, b))
    data += b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'  # loop for ever
    for frame in frames:
        data += b'\x21\xf9\x04' + bytes((0x09,)) + struct.pack('<H', delay_cs) + b'\x00\x00'
        data += b'\x2c' + struct.pack('<HHHHB', 0, 0, w, h, 0)
        data += bytes((bits,))
        enc = lzw_encode(frame, bits)
        for i in range(0, len(enc), 255):
            block = enc[i:i + 255]
            data += bytes((len(block),)) + block
        data += b'\x00'
    data += b'\x3b'
    with open(path, 'wb') as f:
        f.write(data)


# ---------------------------------------------------------------- pictures

WHITE = hexcolor('#ffffff')
BLUE = '#269fcd'


def tab_icons(out):
    # Page buttons: white pictograms, 52 x 52.
    c = Canvas(52, 52)  # store: a shopping bag
    c.fill(polygon([(12, 19), (40, 19), (44.5, 45), (7.5, 45)]), WHITE)
    c.fill(ring(26, 19, 10, 7, 180, 360), WHITE)
    c.fill(circle(19, 26, 2.2), hexcolor(BLUE))
    c.fill(circle(33, 26, 2.2), hexcolor(BLUE))
    c.fill(polyline([(19, 26), (19, 29)] + arc_points(26, 29, 7, 180, 0, 12)[::-1][::-1] + [(33, 29), (33, 26)], 2.2),
           hexcolor(BLUE))
    c.save_png(os.path.join(out, 'tabbar/store.png'))

    c = Canvas(52, 52)  # update: an arrow up inside a ring
    c.fill(ring(26, 26, 21, 17.5), WHITE)
    c.fill(polygon([(26, 11), (38, 25), (30.5, 25), (30.5, 39), (21.5, 39), (21.5, 25), (14, 25)]), WHITE)
    c.save_png(os.path.join(out, 'tabbar/update.png'))

    c = Canvas(52, 52)  # uninstall: a bin
    c.fill(rounded(10, 12, 42, 16, 1.5), WHITE)
    c.fill(rounded(21, 7, 31, 13, 2), WHITE)
    c.fill(polygon([(13, 18), (39, 18), (36.5, 46), (15.5, 46)]), WHITE)
    for x in (20, 26, 32):
        c.fill(segment(x, 23, x, 41, 2.4), hexcolor(BLUE))
    c.save_png(os.path.join(out, 'tabbar/uninstall.png'))

    c = Canvas(52, 52)  # download manager: an arrow into a tray
    c.fill(polygon([(21, 6), (31, 6), (31, 22), (38, 22), (26, 35), (14, 22), (21, 22)]), WHITE)
    c.fill(polyline([(8, 30), (8, 44), (44, 44), (44, 30)], 4), WHITE)
    c.save_png(os.path.join(out, 'tabbar/downloadmanager.png'))

    c = Canvas(90, 80)  # hovered page button
    c.fill(rounded(0, 0, 90, 80, 4), (255, 255, 255, 0.14))
    c.save_png(os.path.join(out, 'tabbar/tab_h.png'))
    c = Canvas(90, 80)  # pressed or checked page button
    c.fill(rounded(0, 0, 90, 80, 4), (0, 40, 70, 0.22))
    c.fill(minus(rounded(0, 0, 90, 80, 4), rounded(1, 1, 89, 79, 3)), (255, 255, 255, 0.25))
    c.save_png(os.path.join(out, 'tabbar/tab_p.png'))


def header_pictures(out):
    # Logo: a round mark with a Z, then the name drawn with strokes.
    c = Canvas(180, 60)
    c.fill(circle(30, 30, 20), WHITE)
    c.fill(polyline([(21, 20), (39, 20), (21, 40), (39, 40)], 4.5), hexcolor('#1d8fbd'))
    ink = WHITE
    w = 4.2
    x = 58
    c.fill(polyline([(x, 20), (x + 14, 20), (x, 40), (x + 14, 40)], w), ink)  # Z
    x = 78  # e
    c.fill(polyline([(x, 32), (x + 13, 32)] + arc_points(x + 6.5, 32, 6.5, 0, -300, 30), w), ink)
    x = 97  # v
    c.fill(polyline([(x, 25), (x + 6.5, 40), (x + 13, 25)], w), ink)
    x = 116  # r
    c.fill(segment(x, 25, x, 40, w), ink)
    c.fill(polyline(arc_points(x + 7, 32, 7, 180, 275, 12), w), ink)
    x = 130  # a
    c.fill(ring(x + 6.5, 33.5, 8.6, 4.4), ink)
    c.fill(segment(x + 13, 25, x + 13, 40, w), ink)
    c.save_png(os.path.join(out, 'logo.png'))

    c = Canvas(220, 26)  # the search box
    c.fill(rounded(0, 0, 220, 26, 13), hexcolor('#1a79a0', 0.55))
    c.fill(rounded(1, 1, 219, 25, 12), vgradient('#f7f7f7', '#ffffff', 1, 25))
    c.save_png(os.path.join(out, 'search_bg.png'))

    for name, colour in (('button_search.png', '#3b9dc6'), ('button_search_d.png', '#bbbbbb')):
        c = Canvas(16, 16)
        c.fill(ring(6.5, 6.5, 5.6, 3.6), hexcolor(colour))
        c.fill(segment(10.5, 10.5, 14.5, 14.5, 2.8), hexcolor(colour))
        c.save_png(os.path.join(out, name))

    for name, colour in (('window_close.png', '#ffffff'), ('window_close_d.png', '#9fd3e8')):
        c = Canvas(40, 20)
        c.fill(union(segment(15.5, 5.5, 24.5, 14.5, 1.8), segment(24.5, 5.5, 15.5, 14.5, 1.8)), hexcolor(colour))
        c.save_png(os.path.join(out, name))
    for name, colour in (('window_minimise.png', '#ffffff'), ('window_minimise_d.png', '#9fd3e8')):
        c = Canvas(30, 20)
        c.fill(rect(10, 11, 20, 13), hexcolor(colour))
        c.save_png(os.path.join(out, name))

    c = Canvas(16, 16)  # back arrow of the title bar
    c.fill(polyline([(10, 3), (5, 8), (10, 13)], 2.4), hexcolor('#4d6a7a'))
    c.save_png(os.path.join(out, 'button_back.png'))


def button_set(out, base, w, h, looks, r):
    for suffix, (top, bottom, border) in looks.items():
        c = Canvas(w, h)
        c.fill(rounded(0, 0, w, h, r), hexcolor(border))
        c.fill(rounded(1, 1, w - 1, h - 1, r - 1), vgradient(top, bottom, 1, h - 1))
        c.save_png(os.path.join(out, 'TabWidget/%s_%s.png' % (base, suffix)))


def row_pictures(out):
    button_set(out, 'install', 75, 30, {
        'n': ('#f3fbe1', '#d6eda6', '#a5c866'),
        'h': ('#fbfff1', '#e4f5c2', '#93bb4c'),
        'p': ('#d6eda6', '#c2e184', '#86ad40'),
        'd': ('#f2f2f2', '#e3e3e3', '#cccccc'),
    }, 4)
    button_set(out, 'uninstall', 75, 30, {
        'n': ('#fdfdfd', '#e9eef2', '#c3cdd5'),
        'h': ('#ffffff', '#f1f5f8', '#a9b8c4'),
        'p': ('#e2e8ed', '#d3dce3', '#9aabb9'),
        'd': ('#f4f4f4', '#ebebeb', '#d5d5d5'),
    }, 4)

    glyphs = {
        'continue': lambda c, col: c.fill(polygon([(5.5, 3.5), (14, 8.5), (5.5, 13.5)]), col),
        'pause': lambda c, col: (c.fill(rect(4.5, 3.5, 7.5, 13.5), col), c.fill(rect(9.5, 3.5, 12.5, 13.5), col)),
        'stop': lambda c, col: c.fill(rect(4.5, 4.5, 12.5, 12.5), col),
        'remove': lambda c, col: c.fill(union(segment(4.5, 4.5, 12.5, 12.5, 2.2),
                                              segment(12.5, 4.5, 4.5, 12.5, 2.2)), col),
    }
    looks = {'n': '#5e8ba3', 'h': '#1f9bd0', 'p': '#0b6c94', 'd': '#c4c4c4'}
    for name, draw in glyphs.items():
        for suffix, colour in looks.items():
            c = Canvas(17, 17)
            c.fill(ring(8.5, 8.5, 8.4, 7.4), hexcolor(colour, 0.6))
            draw(c, hexcolor(colour))
            c.save_png(os.path.join(out, 'TabWidget/%s_%s.png' % (name, suffix)))

    for suffix, colour in looks.items():
        c = Canvas(22, 22)  # refresh: a circular arrow
        c.fill(ring(11, 11, 8, 5.6, 300, 240), hexcolor(colour))
        c.fill(polygon([(12, 1.5), (18.5, 5.5), (12.5, 9.5)]), hexcolor(colour))
        c.save_png(os.path.join(out, 'TabWidget/refresh_%s.png' % suffix))

    c = Canvas(130, 12)
    c.fill(rect(0, 0, 130, 12), vgradient('#fafafa', '#eeeeee', 0, 12))
    c.save_png(os.path.join(out, 'progress_bg.png'))

    c = Canvas(48, 48)  # fallback entry icon: a package
    c.fill(rounded(2, 2, 46, 46, 9), vgradient('#5fbde3', '#1f8dbb', 2, 46))
    c.fill(polygon([(24, 11), (36, 17), (24, 23), (12, 17)]), WHITE)
    c.fill(polygon([(12, 19.5), (22.8, 25), (22.8, 37.5), (12, 32)]), hexcolor('#ffffff', 0.85))
    c.fill(polygon([(36, 19.5), (25.2, 25), (25.2, 37.5), (36, 32)]), hexcolor('#ffffff', 0.7))
    c.save_png(os.path.join(out, 'TabWidget/defaultIcon.png'))


def empty_pictures(out):
    grey, light = hexcolor('#c9d4db'), hexcolor('#e6ecf0')

    def box(c):
        c.fill(polygon([(40, 60), (80, 45), (120, 60), (80, 75)]), light)
        c.fill(polygon([(40, 62), (79, 77), (79, 115), (40, 100)]), grey)
        c.fill(polygon([(120, 62), (81, 77), (81, 115), (120, 100)]), hexcolor('#b5c3cc'))

    c = Canvas(160, 130)  # store: an empty, open box
    box(c)
    c.fill(polygon([(40, 60), (22, 44), (62, 30), (80, 45)]), light)
    c.fill(polygon([(120, 60), (138, 44), (98, 30), (80, 45)]), light)
    c.save_png(os.path.join(out, 'TabWidget/store_none.png'))

    c = Canvas(160, 130)  # update: a box with a tick
    box(c)
    c.fill(circle(118, 30, 18), hexcolor('#8fd16a'))
    c.fill(polyline([(109, 30), (116, 37), (128, 23)], 4), WHITE)
    c.save_png(os.path.join(out, 'TabWidget/update_none.png'))

    c = Canvas(160, 130)  # download manager: a box under an arrow
    box(c)
    c.fill(polygon([(72, 4), (88, 4), (88, 24), (98, 24), (80, 42), (62, 24), (72, 24)]), grey)
    c.save_png(os.path.join(out, 'TabWidget/download_manager_none.png'))


def loading_gif(out, size=32, name='loading.gif'):
    # Twelve dots around a circle; the bright one walks round. Colours are
    # blended on white, the background is transparent.
    dots, frames = 12, 12
    k = size / 32.0
    blue = hexcolor(BLUE)
    levels = 8
    palette = [(255, 255, 255)]
    for i in range(levels):
        t = (i + 1) / levels
        palette.append(tuple(round(255 + (blue[j] - 255) * t) for j in range(3)))
    result = []
    for f in range(frames):
        c = Canvas(size, size)
        for d in range(dots):
            a = math.radians(d * 360 / dots - 90)
            age = (f - d) % dots
            strength = max(0.15, 1.0 - age / float(dots) * 1.1)
            x = 16 * k + 11 * k * math.cos(a)
            y = 16 * k + 11 * k * math.sin(a)
            c.fill(circle(x, y, 2.6 * k), hexcolor(BLUE, strength),
                   (int(x) - 4, int(y) - 4, int(x) + 5, int(y) + 5))
        idx = []
        for row in c.px:
            for r, g, b, alpha in row:
                if alpha < 0.12:
                    idx.append(0)
                else:
                    idx.append(1 + min(levels - 1, int(alpha * levels)))
        result.append(idx)
    save_gif(os.path.join(out, name), size, size, palette, result, 8)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'softmanager/resources/images')
    os.makedirs(out, exist_ok=True)
    tab_icons(out)
    header_pictures(out)
    row_pictures(out)
    empty_pictures(out)
    loading_gif(out)
    loading_gif(out, 24, 'loading_24.gif')  # the uninstall row's


if __name__ == '__main__':
    main()
