#!/usr/bin/env python3
"""The program's own artwork, drawn procedurally and written as C++ byte arrays.

Pictures: the settings banner ("IMAGE" 107, JPEG), the loading picture ("IMAGE" 109, JPEG),
the message-box bitmaps 104 (64x64, 8 bits with a palette), 107 (120x70, 24 bits) and
108 (70x68, 24 bits), stored as Windows keeps bitmap resources (a DIB without the file
header), and icon 115 (an .ico file with one 32x32 32-bit image).

The JPEG writer is a small baseline encoder (4:4:4, Huffman tables fitted to each picture)
so that the build needs nothing beyond Python itself. The output is the same on every run.

Usage: make_artwork.py OUTPUT.cpp [DUMP_DIR]
  DUMP_DIR, when given, also receives the pictures as files (.jpg, .bmp, .ico) to look at.
"""

import heapq
import math
import os
import struct
import sys

# ---- Drawing ------------------------------------------------------------------------------


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v + 0.5)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def banner(width, height):
    """Dusk sky over a ridge of hills, with a sun and sine-wave bands: the settings banner."""
    pixels = []
    top, bottom = (18, 22, 64), (236, 128, 64)
    sun_x, sun_y, sun_r = width * 0.72, height * 0.55, height * 0.22
    for y in range(height):
        row = []
        t = y / (height - 1)
        sky = mix(top, bottom, t ** 1.4)
        for x in range(width):
            c = sky
            d = math.hypot(x - sun_x, y - sun_y)
            if d < sun_r:
                c = mix(c, (255, 236, 170), 0.9)
            elif d < sun_r * 1.8:
                c = mix(c, (255, 200, 120), 0.35 * (1 - (d - sun_r) / (sun_r * 0.8)))
            ridge = height * (0.70 + 0.10 * math.sin(x * 0.021) + 0.05 * math.sin(x * 0.057 + 1.3))
            if y > ridge:
                depth = (y - ridge) / max(1.0, height - ridge)
                c = mix((40, 24, 52), (12, 8, 20), depth)
            band = math.sin(x * 0.05 + y * 0.11) * math.sin(y * 0.07 - x * 0.013)
            if y <= ridge and band > 0.85:
                c = mix(c, (255, 255, 255), 0.18)
            row.append(tuple(clamp(v) for v in c))
        pixels.append(row)
    return pixels


def plasma(width, height, phase):
    """A classic sine plasma (the message-box bitmaps)."""
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            v = (math.sin(x * 0.09 + phase) + math.sin(y * 0.11 - phase) +
                 math.sin((x + y) * 0.06) + math.sin(math.hypot(x - width / 2, y - height / 2) * 0.15))
            r = 128 + 110 * math.sin(v * math.pi * 0.5)
            g = 128 + 110 * math.sin(v * math.pi * 0.5 + 2.1)
            b = 128 + 110 * math.sin(v * math.pi * 0.5 + 4.2)
            row.append((clamp(r), clamp(g), clamp(b)))
        pixels.append(row)
    return pixels


def loading_picture(width, height):
    """The bundled demo's night: blue at the top to indigo below, a violet glow behind the
    bar's row (the middle), a few lavender stars, and dark edges so the bar reads well."""
    top, low, glow = (8, 10, 34), (30, 16, 66), (112, 64, 178)
    pixels = []
    for y in range(height):
        row = []
        t = y / (height - 1)
        sky = mix(top, low, t)
        for x in range(width):
            dx, dy = (x - width / 2) / (width * 0.45), (y - height * 0.46) / (height * 0.22)
            g = math.exp(-(dx * dx + dy * dy))
            c = mix(sky, glow, 0.55 * g)
            # Stars: a hash of the position, sparse and steady (the same on every run).
            h = (((x * 7919 + y * 104729) * 2654435761) >> 13) & 0xFFFF
            if h < 90 and g < 0.35:
                c = mix(c, (214, 200, 255), 0.5 + (h % 8) / 16)
            e = min(x, width - 1 - x, y, height - 1 - y) / (min(width, height) * 0.25)
            k = 0.45 + 0.55 * min(1.0, e)
            row.append(tuple(clamp(v * k) for v in c))
        pixels.append(row)
    return pixels


def sign_picture(width, height, base, mark):
    """A round badge with a bold mark: "!" (type 0), "i" (type 1), "?" (type 2)."""
    pixels = []
    cx, cy = (width - 1) / 2, (height - 1) / 2
    r = min(width, height) * 0.42
    for y in range(height):
        row = []
        for x in range(width):
            d = math.hypot(x - cx, y - cy)
            if d <= r:
                c = mix(base, (255, 255, 255), 0.35 * (1 - d / r))
                if mark(x - cx, y - cy, r):
                    c = (255, 255, 255)
            else:
                c = mix((255, 255, 255), (220, 224, 232), min(1.0, (d - r) / (r * 0.6)))
            row.append(tuple(clamp(v) for v in c))
        pixels.append(row)
    return pixels


def mark_exclamation(dx, dy, r):
    w = r * 0.14
    return (abs(dx) < w and -r * 0.62 < dy < r * 0.22) or math.hypot(dx, dy - r * 0.45) < w * 1.2


def mark_info(dx, dy, r):
    w = r * 0.13
    return (abs(dx) < w and -r * 0.2 < dy < r * 0.62) or math.hypot(dx, dy + r * 0.45) < w * 1.3


def mark_question(dx, dy, r):
    w = r * 0.13
    ring = abs(math.hypot(dx, dy + r * 0.25) - r * 0.3) < w and not (dx < 0 and dy > -r * 0.25)
    stem = abs(dx) < w and -r * 0.02 < dy < r * 0.25
    return ring or stem or math.hypot(dx, dy - r * 0.5) < w * 1.2


# ---- JPEG ---------------------------------------------------------------------------------

LUMA_Q = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
          14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
          18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
          49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_Q = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
            24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
assert len(LUMA_Q) == 64 and len(CHROMA_Q) == 64


def zigzag_order():
    """Natural (row-major) indices in zigzag order."""
    order = []
    for s in range(15):
        cells = [(i, s - i) for i in range(8) if 0 <= s - i < 8]
        if s % 2 == 0:
            cells.reverse()  # even diagonals run bottom-left to top-right
        order.extend(r * 8 + c for r, c in cells)
    return order


ZIGZAG = zigzag_order()
assert sorted(ZIGZAG) == list(range(64)) and ZIGZAG[:4] == [0, 1, 8, 16]

DCT = [[(math.sqrt(0.5) if u == 0 else 1.0) * 0.5 * math.cos((2 * x + 1) * u * math.pi / 16)
        for x in range(8)] for u in range(8)]


def scaled_table(table, quality):
    scale = 5000 / quality if quality < 50 else 200 - 2 * quality
    return [max(1, min(255, int((t * scale + 50) // 100))) for t in table]


def fdct(block):
    """2-D DCT of an 8x8 block (list of 64, row-major): DCT * block * DCT^T."""
    rows = [[sum(DCT[u][x] * block[y * 8 + x] for x in range(8)) for u in range(8)] for y in range(8)]
    return [sum(DCT[v][y] * rows[y][u] for y in range(8)) for v in range(8) for u in range(8)]


def category(v):
    v = abs(v)
    n = 0
    while v:
        n += 1
        v >>= 1
    return n


def value_bits(v, size):
    return v if v >= 0 else v + (1 << size) - 1


def block_symbols(coefficients, previous_dc):
    """(symbol, extra bits, extra size) tuples of one quantised block in zigzag order."""
    out = []
    diff = coefficients[0] - previous_dc
    s = category(diff)
    out.append(("dc", s, value_bits(diff, s), s))
    run = 0
    for k in range(1, 64):
        v = coefficients[k]
        if v == 0:
            run += 1
            continue
        while run > 15:
            out.append(("ac", 0xF0, 0, 0))
            run -= 16
        s = category(v)
        out.append(("ac", (run << 4) | s, value_bits(v, s), s))
        run = 0
    if run:
        out.append(("ac", 0x00, 0, 0))
    return out


def huffman_table(freq):
    """BITS (counts per length 1..16) and HUFFVAL for the symbol counts, limited to 16 bits and
    never giving a code of all ones (the JPEG reserved-symbol rule)."""
    counts = dict(freq)
    counts[256] = 1  # reserved symbol: takes the all-ones code, dropped afterwards
    heap = [(c, s, [s]) for s, c in counts.items()]
    heapq.heapify(heap)
    length = {s: 0 for s in counts}
    if len(heap) == 1:
        length[heap[0][1]] = 1
    while len(heap) > 1:
        c1, s1, m1 = heapq.heappop(heap)
        c2, s2, m2 = heapq.heappop(heap)
        for s in m1 + m2:
            length[s] += 1
        heapq.heappush(heap, (c1 + c2, min(s1, s2), m1 + m2))
    longest = max(length.values())
    bits = [0] * (max(longest, 16) + 1)
    for s in counts:
        bits[length[s]] += 1
    i = len(bits) - 1
    while i > 16:  # move the over-long codes up, as the JPEG standard's adjustment does
        while bits[i] > 0:
            j = i - 2
            while bits[j] == 0:
                j -= 1
            bits[i] -= 2
            bits[i - 1] += 1
            bits[j + 1] += 2
            bits[j] -= 1
        i -= 1
    while bits[i] == 0:
        i -= 1
    bits[i] -= 1  # drop the reserved symbol, which sorts last among the longest codes
    symbols = sorted(counts, key=lambda s: (length[s], s))
    symbols.remove(256)
    return bits[1:17], symbols


def huffman_codes(bits, values):
    codes = {}
    code = 0
    k = 0
    for n in range(1, 17):
        for _ in range(bits[n - 1]):
            codes[values[k]] = (code, n)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def write(self, value, size):
        for i in range(size - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)  # byte stuffing
                self.acc = 0
                self.n = 0

    def flush(self):
        while self.n:
            self.write(1, 1)  # pad with ones


def encode_jpeg(pixels, quality=88):
    height = len(pixels)
    width = len(pixels[0])
    qy = scaled_table(LUMA_Q, quality)
    qc = scaled_table(CHROMA_Q, quality)
    planes = [[], [], []]
    for row in pixels:
        py, pb, pr = [], [], []
        for r, g, b in row:
            py.append(0.299 * r + 0.587 * g + 0.114 * b - 128)
            pb.append(-0.168736 * r - 0.331264 * g + 0.5 * b)
            pr.append(0.5 * r - 0.418688 * g - 0.081312 * b)
        planes[0].append(py)
        planes[1].append(pb)
        planes[2].append(pr)
    symbols = []  # per block in scan order: (component, symbol list)
    previous = [0, 0, 0]
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            for c in range(3):
                plane = planes[c]
                # Edge blocks repeat the last row and column.
                block = [plane[min(by + y, height - 1)][min(bx + x, width - 1)] for y in range(8) for x in range(8)]
                f = fdct(block)
                q = qy if c == 0 else qc
                zz = [int(round(f[ZIGZAG[k]] / q[ZIGZAG[k]])) for k in range(64)]
                symbols.append((c, block_symbols(zz, previous[c])))
                previous[c] = zz[0]
    freq = {("dc", 0): {}, ("ac", 0): {}, ("dc", 1): {}, ("ac", 1): {}}
    for c, syms in symbols:
        t = 0 if c == 0 else 1
        for kind, s, _, _ in syms:
            f = freq[(kind, t)]
            f[s] = f.get(s, 0) + 1
    tables = {key: huffman_table(f) for key, f in freq.items()}
    codes = {key: huffman_codes(*tables[key]) for key in tables}

    out = bytearray(b"\xFF\xD8")
    out += b"\xFF\xE0" + struct.pack(">H5sBBBHHBB", 16, b"JFIF\0", 1, 1, 0, 1, 1, 0, 0)
    for tid, table in ((0, qy), (1, qc)):
        out += b"\xFF\xDB" + struct.pack(">HB", 67, tid) + bytes(table[ZIGZAG[k]] for k in range(64))
    out += b"\xFF\xC0" + struct.pack(">HBHHB", 17, 8, height, width, 3)
    out += bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1])
    for (kind, t), (bits, values) in tables.items():
        cls = 0 if kind == "dc" else 1
        out += b"\xFF\xC4" + struct.pack(">HB", 3 + 16 + len(values), (cls << 4) | t) + bytes(bits) + bytes(values)
    out += b"\xFF\xDA" + struct.pack(">HB", 12, 3) + bytes([1, 0x00, 2, 0x11, 3, 0x11]) + bytes([0, 63, 0])
    w = BitWriter()
    for c, syms in symbols:
        t = 0 if c == 0 else 1
        for kind, s, extra, size in syms:
            code, n = codes[(kind, t)][s]
            w.write(code, n)
            if size:
                w.write(extra, size)
    w.flush()
    out += w.out + b"\xFF\xD9"
    return bytes(out)


# ---- Bitmaps and the icon -------------------------------------------------------------------


def dib_24(pixels):
    """BITMAPINFOHEADER and bottom-up 24-bit rows (B, G, R), each padded to 4 bytes."""
    height, width = len(pixels), len(pixels[0])
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        body += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + bytes(body)


def dib_8(pixels):
    """An 8-bit DIB: the picture's colours reduced to a 6x7x6 colour cube (252 entries)."""
    height, width = len(pixels), len(pixels[0])
    levels = (6, 7, 6)
    palette = []
    for r in range(6):
        for g in range(7):
            for b in range(6):
                palette.append((r * 255 // 5, g * 255 // 6, b * 255 // 5))
    stride = (width + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            ir = min(5, (r * levels[0]) // 256)
            ig = min(6, (g * levels[1]) // 256)
            ib = min(5, (b * levels[2]) // 256)
            line.append((ir * 7 + ig) * 6 + ib)
        body += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(body), 2835, 2835, len(palette), 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + colours + bytes(body)


def bmp_file(dib):
    """A .bmp file around a DIB (for looking at the bitmaps)."""
    header_size, bits = struct.unpack_from("<I", dib)[0], struct.unpack_from("<H", dib, 14)[0]
    colours = struct.unpack_from("<I", dib, 32)[0] or (1 << bits if bits <= 8 else 0)
    offset = 14 + header_size + 4 * colours
    return struct.pack("<2sIHHI", b"BM", 14 + len(dib), 0, 0, offset) + dib


def icon_file(pixels):
    """An .ico file with one 32-bit image: the image is a DIB of twice the height (colour
    rows, then the transparency mask), as icon files store it."""
    height, width = len(pixels), len(pixels[0])
    body = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            body += bytes((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    image = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(body) + len(mask), 0, 0, 0, 0)
    image += bytes(body) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + image


def icon_pixels(size):
    """A sun over a hill in a rounded square; outside the square is transparent."""
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            inside = max(abs(x - (size - 1) / 2), abs(y - (size - 1) / 2)) <= size / 2 - 1
            corner = math.hypot(max(0, abs(x - (size - 1) / 2) - size * 0.3),
                                max(0, abs(y - (size - 1) / 2) - size * 0.3)) > size * 0.17
            if not inside or corner:
                row.append((0, 0, 0, 0))
                continue
            c = mix((18, 22, 64), (236, 128, 64), y / (size - 1))
            if math.hypot(x - size * 0.62, y - size * 0.45) < size * 0.18:
                c = (255, 236, 170)
            if y > size * (0.68 + 0.08 * math.sin(x * 0.35)):
                c = (40, 24, 52)
            row.append(tuple(clamp(v) for v in c) + (255,))
        pixels.append(row)
    return pixels


# ---- Output ---------------------------------------------------------------------------------


def c_array(name, data):
    lines = ["extern const unsigned char %s[] = {" % name]
    for i in range(0, len(data), 20):
        lines.append("    " + ",".join(str(b) for b in data[i:i + 20]) + ",")
    lines.append("};")
    lines.append("extern const unsigned int %sSize = %d;" % (name, len(data)))
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    artwork = [
        ("kImage107", "image107.jpg", encode_jpeg(banner(410, 148))),
        ("kImage109", "image109.jpg", encode_jpeg(loading_picture(256, 128))),
        ("kBitmap104", "bitmap104.bmp", dib_8(sign_picture(64, 64, (200, 40, 40), mark_exclamation))),
        ("kBitmap107", "bitmap107.bmp", dib_24(sign_picture(120, 70, (40, 90, 200), mark_info))),
        ("kBitmap108", "bitmap108.bmp", dib_24(sign_picture(70, 68, (40, 150, 70), mark_question))),
        ("kIcon115", "icon115.ico", icon_file(icon_pixels(32))),
    ]
    text = ["// Generated by resources/make_artwork.py; do not edit.", "namespace MVArtwork {"]
    for name, _, data in artwork:
        text.append(c_array(name, data))
    text.append("}  // namespace MVArtwork")
    text.append("")
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(text))
    os.replace(tmp, sys.argv[1])
    if len(sys.argv) > 2:
        os.makedirs(sys.argv[2], exist_ok=True)
        for _, file_name, data in artwork:
            if file_name.endswith(".bmp"):
                data = bmp_file(data)
            with open(os.path.join(sys.argv[2], file_name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
