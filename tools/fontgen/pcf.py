"""Minimal reader for X11 PCF bitmap fonts (.pcf or .pcf.gz).

Reads just what the fax font generator needs: glyph metrics, glyph bitmaps,
the encoding table and the font's ascent and descent.
"""

import gzip
import struct

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

PCF_COMPRESSED_METRICS = 0x00000100
PCF_FORMAT_MASK = 0xFFFFFF00


class Glyph:
    """One glyph: its bounding box and its rows as lists of 0/1 pixels."""

    def __init__(self, left, right, width, ascent, descent, rows):
        self.left = left  # left side bearing
        self.right = right  # right side bearing
        self.width = width  # advance
        self.ascent = ascent
        self.descent = descent
        self.rows = rows  # ascent + descent rows of (right - left) pixels


class PcfFont:
    def __init__(self, path):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x01fcp":
            raise ValueError(f"{path}: not a PCF font")
        (count,) = struct.unpack_from("<I", self.data, 4)
        self.tables = {}
        for i in range(count):
            ttype, fmt, size, offset = struct.unpack_from("<IIII", self.data, 8 + 16 * i)
            self.tables[ttype] = (fmt, size, offset)
        self._read_accelerators()
        self._read_metrics()
        self._read_bitmaps()
        self._read_encodings()

    # Each table repeats its format word first; bit 2 of it says big-endian.
    def _table(self, ttype):
        if ttype not in self.tables:
            raise ValueError(f"font lacks table {ttype:#x}")
        _, _, offset = self.tables[ttype]
        (fmt,) = struct.unpack_from("<I", self.data, offset)
        order = ">" if fmt & 4 else "<"
        return fmt, order, offset + 4

    def _read_accelerators(self):
        ttype = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        _, order, pos = self._table(ttype)
        # 8 one-byte flags, then font ascent, font descent, max overlap
        self.font_ascent, self.font_descent = struct.unpack_from(order + "ii", self.data, pos + 8)

    def _read_metrics(self):
        fmt, order, pos = self._table(PCF_METRICS)
        self.metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(order + "H", self.data, pos)
            pos += 2
            for i in range(n):
                l, r, w, a, d = struct.unpack_from("5B", self.data, pos + 5 * i)
                self.metrics.append((l - 0x80, r - 0x80, w - 0x80, a - 0x80, d - 0x80))
        else:
            (n,) = struct.unpack_from(order + "I", self.data, pos)
            pos += 4
            for i in range(n):
                l, r, w, a, d, _ = struct.unpack_from(order + "hhhhhH", self.data, pos + 12 * i)
                self.metrics.append((l, r, w, a, d))

    def _read_bitmaps(self):
        fmt, order, pos = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(order + "I", self.data, pos)
        pos += 4
        offsets = struct.unpack_from(order + f"{n}I", self.data, pos)
        pos += 4 * n
        sizes = struct.unpack_from(order + "4I", self.data, pos)
        pos += 16
        self.glyph_pad = 1 << (fmt & 3)  # bytes each row is padded to
        self.msbit_first = bool(fmt & 8)
        self.bitmap_base = pos
        self.bitmap_offsets = offsets
        self.bitmap_size = sizes[fmt & 3]
        unit = 1 << ((fmt >> 4) & 3)
        if unit != 1 and ((fmt & 4) != 0) != self.msbit_first:
            raise ValueError("bitmap unit byte order other than bit order is not supported")

    def _read_encodings(self):
        _, order, pos = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, default = struct.unpack_from(order + "5H", self.data, pos)
        pos += 10
        n = (max2 - min2 + 1) * (max1 - min1 + 1)
        idx = struct.unpack_from(order + f"{n}H", self.data, pos)
        self.encoding = {}
        for b1 in range(min1, max1 + 1):
            for b2 in range(min2, max2 + 1):
                g = idx[(b1 - min1) * (max2 - min2 + 1) + (b2 - min2)]
                if g != 0xFFFF:
                    self.encoding[(b1 << 8) | b2] = g

    def glyph(self, codepoint):
        """The glyph for a Unicode code point, or None when the font lacks it."""
        g = self.encoding.get(codepoint)
        if g is None:
            return None
        l, r, w, a, d = self.metrics[g]
        cols = r - l
        stride = ((cols + 7) // 8 + self.glyph_pad - 1) // self.glyph_pad * self.glyph_pad
        base = self.bitmap_base + self.bitmap_offsets[g]
        rows = []
        for y in range(a + d):
            row = []
            for x in range(cols):
                byte = self.data[base + y * stride + x // 8]
                bit = (byte >> (7 - x % 8)) if self.msbit_first else (byte >> (x % 8))
                row.append(bit & 1)
            rows.append(row)
        return Glyph(l, r, w, a, d, rows)
