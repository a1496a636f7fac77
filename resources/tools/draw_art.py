#!/usr/bin/env python3
"""Draws the program's own pictures into resources/: the two drag cursors
(32x32 monochrome XBM pairs: image and mask, hot spot in the image file) and
the About picture (320x200, an XPM of at most 90 colours) and the program
icon (256x256 with a transparent background), also as an SVG of the same
shapes for the icon theme's scalable size. resources/icons/make-icons.sh
scales the XPM to the theme's pixel sizes.

Run it from anywhere after changing a drawing, then make-icons.sh; the outputs
are committed, so a build never needs Python or ImageMagick.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)


# ---------------------------------------------------------------- cursors
# Canvas values: 0 transparent, 1 black, 2 white.

def blank(n=32):
    return [[0] * n for _ in range(n)]


def inside_polygon(x, y, pts):
    """Even-odd test for the pixel centre (x + 0.5, y + 0.5)."""
    px, py = x + 0.5, y + 0.5
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def outline(c, fill_value, ring_value):
    """Puts `ring_value` on every transparent pixel next to a `fill_value` one."""
    n = len(c)
    ring = []
    for y in range(n):
        for x in range(n):
            if c[y][x] != 0:
                continue
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    yy, xx = y + dy, x + dx
                    if 0 <= yy < n and 0 <= xx < n and c[yy][xx] == fill_value:
                        ring.append((x, y))
                        break
                else:
                    continue
                break
    for x, y in ring:
        c[y][x] = ring_value


def drop_cursor():
    c = blank()
    # A page with its top right corner folded down, lower right.
    left, top, right, bottom, fold = 14, 12, 29, 30, 5
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - left + (top - y) > right - left - fold:  # cut corner
                continue
            edge = x in (left, right) or y in (top, bottom)
            c[y][x] = 1 if edge else 2
    for i in range(fold + 1):  # the fold's diagonal and its flap
        c[top + i][right - fold + i] = 1
        c[top + fold][right - fold + i] = 1
        c[top + i][right - fold] = 1
    for y in range(top + 8, bottom - 2, 3):  # lines of text on the page
        for x in range(left + 3, right - 2 - (y * 7) % 5):
            c[y][x] = 1
    # The arrow pointer, tip at the hot spot (5, 9).
    tx, ty = 5, 9
    arrow = [(0, 0), (0, 16), (4, 12), (7, 18.5), (9.5, 17.5), (6.5, 11), (12, 11)]
    pts = [(tx + ax, ty + ay) for ax, ay in arrow]
    mark = blank()
    for y in range(32):
        for x in range(32):
            if inside_polygon(x, y, pts):
                mark[y][x] = 1
    mark[ty][tx] = 1
    outline(mark, 1, 2)
    for y in range(32):
        for x in range(32):
            if mark[y][x]:
                c[y][x] = mark[y][x]
    return c, (tx, ty)


def nodrop_cursor():
    c = blank()
    cx, cy = 15.5, 16.5  # centre of pixel (15, 16), the hot spot
    for y in range(32):
        for x in range(32):
            px, py = x + 0.5, y + 0.5
            r = math.hypot(px - cx, py - cy)
            # Distance from the bar running from the upper left to the lower
            # right through the centre.
            d = abs((px - cx) - (py - cy)) / math.sqrt(2)
            if 9.5 <= r <= 13.0 or (r < 10.5 and d <= 1.9):
                c[y][x] = 1
    outline(c, 1, 2)
    return c, (15, 16)


def write_xbm(path, name, rows, hot=None):
    n = len(rows)
    data = []
    for row in rows:
        for byte in range(n // 8):
            v = 0
            for bit in range(8):
                if row[byte * 8 + bit]:
                    v |= 1 << bit
            data.append(v)
    with open(path, "w") as f:
        f.write("#define %s_width %d\n#define %s_height %d\n" % (name, n, name, n))
        if hot:
            f.write("#define %s_x_hot %d\n#define %s_y_hot %d\n" % (name, hot[0], name, hot[1]))
        f.write("static unsigned char %s_bits[] = {\n" % name)
        for i in range(0, len(data), 12):
            f.write("   " + ", ".join("0x%02x" % b for b in data[i:i + 12]))
            f.write(",\n" if i + 12 < len(data) else "};\n")


def write_cursor(stem, canvas, hot):
    image = [[1 if v == 1 else 0 for v in row] for row in canvas]
    mask = [[1 if v else 0 for v in row] for row in canvas]
    write_xbm(os.path.join(OUT, stem + ".xbm"), stem, image, hot)
    write_xbm(os.path.join(OUT, stem + "_mask.xbm"), stem + "_mask", mask)


# ---------------------------------------------------------- About picture

W, H = 320, 200

GLYPHS = {  # 5x7 capitals, rows top to bottom
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "W": ["10001", "10001", "10001", "10101", "10101", "11011", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    " ": ["00000"] * 7,
}


class Picture:
    def __init__(self, w=None, h=None, background=None):
        self.w, self.h = w or W, h or H
        self.colours = []
        self.index = {}
        if background is not None:
            self.colour(background)
        self.px = [[0] * self.w for _ in range(self.h)]
        # The shapes drawn, in order, for write_svg.
        self.shapes = []

    def colour(self, rgb):
        if rgb not in self.index:
            self.index[rgb] = len(self.colours)
            self.colours.append(rgb)
        return self.index[rgb]

    def put(self, x, y, rgb):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = self.colour(rgb)

    def rect(self, x0, y0, x1, y1, rgb):
        self.shapes.append(("rect", (x0, y0, x1, y1), rgb))
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = self.colour(rgb)

    def polygon(self, pts, rgb):
        self.shapes.append(("polygon", tuple(pts), rgb))
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            for x in range(int(min(xs)), int(max(xs)) + 1):
                if inside_polygon(x, y, pts):
                    self.put(x, y, rgb)

    def disc(self, cx, cy, r, rgb):
        self.shapes.append(("disc", (cx, cy, r), rgb))
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r:
                    self.put(x, y, rgb)

    def text(self, s, x, y, scale, rgb):
        for ch in s:
            for gy, row in enumerate(GLYPHS[ch]):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, rgb)
            x += 6 * scale

    def write_xpm(self, path, name):
        chars = "".join(chr(c) for c in range(35, 127) if chr(c) not in '"\\')
        assert len(self.colours) <= len(chars), len(self.colours)
        with open(path, "w") as f:
            f.write("/* XPM */\nstatic const char *%s[] = {\n" % name)
            f.write('"%d %d %d 1",\n' % (self.w, self.h, len(self.colours)))
            for i, rgb in enumerate(self.colours):
                if rgb == "None":
                    f.write('"%s c None",\n' % chars[i])
                else:
                    f.write('"%s c #%02x%02x%02x",\n' % ((chars[i],) + rgb))
            for y in range(self.h):
                row = "".join(chars[v] for v in self.px[y])
                f.write('"%s"%s\n' % (row, "," if y < self.h - 1 else "};"))


    def write_svg(self, path):
        """The same shapes as vectors: a pixel of the XPM is set where its
        centre lies inside a shape, so the SVG's shapes are the XPM's edges
        drawn smooth. Rows of one colour next to each other (the gradients)
        become one rectangle."""
        merged = []
        for kind, geo, rgb in self.shapes:
            if merged and kind == "rect" and merged[-1][0] == "rect" and merged[-1][2] == rgb:
                x0, y0, x1, y1 = merged[-1][1]
                if (geo[0], geo[2], geo[1]) == (x0, x1, y1):
                    merged[-1] = ("rect", (x0, y0, x1, geo[3]), rgb)
                    continue
            merged.append((kind, geo, rgb))

        def num(v):
            return ("%g" % v)

        with open(path, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
                    % (self.w, self.h, self.w, self.h))
            f.write('<g stroke="none">\n')
            for kind, geo, rgb in merged:
                fill = "#%02x%02x%02x" % rgb
                if kind == "rect":
                    x0, y0, x1, y1 = geo
                    f.write('<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>\n'
                            % (num(x0), num(y0), num(x1 - x0), num(y1 - y0), fill))
                elif kind == "polygon":
                    pts = " ".join("%s,%s" % (num(x), num(y)) for x, y in geo)
                    f.write('<polygon points="%s" fill="%s"/>\n' % (pts, fill))
                else:
                    cx, cy, r = geo
                    f.write('<circle cx="%s" cy="%s" r="%s" fill="%s"/>\n' % (num(cx), num(cy), num(r), fill))
            f.write("</g>\n</svg>\n")


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def about_picture():
    p = Picture()
    # Night-blue sky fading to teal, in 32 bands.
    top, bottom = (16, 28, 74), (31, 122, 140)
    for y in range(H):
        p.rect(0, y, W, y + 1, lerp(top, bottom, (y * 32 // H) / 31))
    # Title with a drop shadow.
    title = "VYK FOR WINDOWS"
    tx = (W - len(title) * 12 + 2) // 2
    p.text(title, tx + 2, 12, 2, (8, 14, 40))
    p.text(title, tx, 10, 2, (255, 214, 90))

    # A page of encoded text on the left, with a shadow.
    p.rect(24, 46, 124, 186, (10, 20, 50))
    p.rect(20, 42, 120, 182, (244, 239, 216))
    p.polygon([(104, 42), (120, 42), (120, 58)], lerp(top, bottom, 0.2))
    p.polygon([(104, 42), (104, 58), (120, 58)], (214, 205, 170))
    ink, faint = (52, 52, 64), (150, 146, 130)
    seed = 7
    for i, y in enumerate(range(52, 176, 6)):
        if i == 0:
            p.rect(28, y, 62, y + 2, (170, 40, 40))  # the begin line
            continue
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        end = 112 if i < 19 else 28 + seed % 60
        x = 28
        while x < end - 2:
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            w = 2 + seed % 5
            p.rect(x, y, min(x + w, end), y + 2, ink if seed % 7 else faint)
            x += w + 1

    # The arrow from the text to what it decodes to.
    orange, dark = (240, 140, 30), (150, 70, 10)
    shaft = [(132, 104), (160, 104), (160, 94), (184, 114), (160, 134), (160, 124), (132, 124)]
    p.polygon([(x + 2, y + 2) for x, y in shaft], dark)
    p.polygon(shaft, orange)

    # The decoded picture: a framed little landscape on the right.
    p.rect(196, 46, 304, 178, (10, 20, 50))
    p.rect(192, 42, 300, 174, (235, 235, 235))
    x0, y0, x1, y1 = 198, 48, 294, 168
    for y in range(y0, y1):
        p.rect(x0, y, x1, y + 1, lerp((90, 160, 230), (200, 225, 245), ((y - y0) * 12 // (y1 - y0)) / 11))
    p.disc(270, 72, 11, (255, 220, 60))
    p.polygon([(198, 150), (230, 92), (262, 150)], (96, 110, 120))
    p.polygon([(222, 106), (230, 92), (238, 106)], (245, 245, 250))
    p.polygon([(240, 150), (268, 104), (294, 150)], (70, 84, 96))
    p.rect(x0, 146, x1, y1, (60, 140, 60))
    for i in range(8):  # a row of bytes under the picture
        p.rect(200 + i * 12, 156, 208 + i * 12, 164, (40, 100, 40) if i % 3 else (230, 200, 80))
    return p


def rounded_rect(p, x0, y0, x1, y1, r, rgb):
    p.rect(x0 + r, y0, x1 - r, y1, rgb)
    p.rect(x0, y0 + r, x1, y1 - r, rgb)
    for cx, cy in ((x0 + r, y0 + r), (x1 - r, y0 + r), (x0 + r, y1 - r), (x1 - r, y1 - r)):
        p.disc(cx, cy, r, rgb)


def program_icon():
    # The About picture's story in one glance, bold enough for 16 pixels: a
    # page of encoded text, an arrow, and the picture it decodes to.
    p = Picture(256, 256, background="None")
    shadow = (10, 20, 50)
    rounded_rect(p, 22, 14, 166, 230, 14, shadow)
    rounded_rect(p, 14, 6, 158, 222, 14, (244, 239, 216))
    p.rect(30, 30, 96, 44, (170, 40, 40))  # the begin line
    seed = 11
    for y in range(62, 206, 24):
        x = 30
        while x < 140:
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            w = 10 + seed % 18
            p.rect(x, y, min(x + w, 142), y + 12, (52, 52, 64))
            x += w + 6
    # The decoded picture, framed, over the page's lower right.
    rounded_rect(p, 120, 118, 250, 250, 12, shadow)
    rounded_rect(p, 112, 110, 242, 242, 12, (235, 235, 235))
    x0, y0, x1, y1 = 124, 122, 230, 230
    for y in range(y0, y1):
        p.rect(x0, y, x1, y + 1, lerp((90, 160, 230), (200, 225, 245), ((y - y0) * 12 // (y1 - y0)) / 11))
    p.disc(204, 148, 13, (255, 220, 60))
    p.polygon([(124, 214), (160, 150), (196, 214)], (96, 110, 120))
    p.polygon([(176, 214), (204, 170), (230, 214)], (70, 84, 96))
    p.rect(x0, 206, x1, y1, (60, 140, 60))
    # The arrow from the text into the picture.
    orange, dark = (240, 140, 30), (150, 70, 10)
    shaft = [(60, 112), (110, 112), (110, 88), (156, 134), (110, 180), (110, 156), (60, 156)]
    p.polygon([(x + 4, y + 4) for x, y in shaft], dark)
    p.polygon(shaft, orange)
    return p


def main():
    write_cursor("drop", *drop_cursor())
    write_cursor("nodrop", *nodrop_cursor())
    about_picture().write_xpm(os.path.join(OUT, "about.xpm"), "about")
    icon = program_icon()
    icon.write_xpm(os.path.join(OUT, "vyk4win.xpm"), "vyk4win")
    scalable = os.path.join(OUT, "icons", "hicolor", "scalable", "apps")
    os.makedirs(scalable, exist_ok=True)
    icon.write_svg(os.path.join(scalable, "vyk4win.svg"))


if __name__ == "__main__":
    main()
