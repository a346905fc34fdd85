"""An embedded font face for the movie: the outlines of the characters it needs, read from a
TrueType file (fontTools), written as a DefineFont3 tag with its layout and a DefineFontName tag
carrying the face's copyright.

DefineFont3 keeps outlines on a 1024 x 20 unit em square. TrueType outlines are quadratic like
the movie's curves, so every contour is carried over point for point, only scaled and flipped
(the movie's y axis points down). With a 2048-unit em the scale is exactly 10, which keeps every
coordinate, including the implied on-curve midpoints, an integer: the same font file always
gives the same bytes.
"""
import struct

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

import swf

EM = 1024 * 20

HAS_LAYOUT, WIDE_OFFSETS, WIDE_CODES, BOLD = 0x80, 0x08, 0x04, 0x01


class _Outline(BasePen):
    """Collects contours as lists of ('line', x, y) and ('curve', cx, cy, x, y), in font units."""

    def __init__(self, glyph_set):
        super().__init__(glyph_set)
        self.contours = []

    def _moveTo(self, pt):
        self.contours.append([('move',) + tuple(pt)])

    def _lineTo(self, pt):
        self.contours[-1].append(('line',) + tuple(pt))

    def _qCurveToOne(self, pt1, pt2):
        self.contours[-1].append(('curve',) + tuple(pt1) + tuple(pt2))

    def _curveToOne(self, pt1, pt2, pt3):
        raise ValueError('cubic outlines are not supported: use a TrueType font')

    def _closePath(self):
        first, last = self.contours[-1][0], self.contours[-1][-1]
        if (first[1], first[2]) != (last[-2], last[-1]):
            self.contours[-1].append(('line', first[1], first[2]))

    _endPath = _closePath


def _distinct(contours):
    """The contours without repeats. A composite glyph can place the same part twice (DejaVu's
    U+1EC7 has its dot below from two components); the movie fills glyphs even-odd, so a repeat
    would punch the part out again."""
    seen, out = set(), []
    for contour in contours:
        key = tuple(contour)
        if key not in seen:
            seen.add(key)
            out.append(contour)
    return out


def _exact(v, scale):
    s = v * scale
    if s != int(s):
        raise ValueError('a glyph coordinate %r does not scale to a whole unit' % v)
    return int(s)


def _shape(contours, scale):
    """A glyph's SHAPE record: one fill style, no line style; coordinates scaled, y flipped."""
    bits = swf.Bits()
    bits.put(1, 4)  # fill style bits
    bits.put(0, 4)  # line style bits
    x = y = 0
    first = True
    for contour in contours:
        _, mx, my = contour[0]
        mx, my = _exact(mx, scale), -_exact(my, scale)
        # Style change: move to, and on the first contour fill style 0 = 1.
        bits.put(0, 1)
        bits.put(0, 3)  # no new styles, line style or fill style 1
        bits.put(1 if first else 0, 1)
        bits.put(1, 1)
        n = swf.signed_bits(mx, my)
        bits.put(n, 5)
        bits.put(mx, n)
        bits.put(my, n)
        if first:
            bits.put(1, 1)
            first = False
        x, y = mx, my
        for seg in contour[1:]:
            if seg[0] == 'line':
                nx, ny = _exact(seg[1], scale), -_exact(seg[2], scale)
                dx, dy = nx - x, ny - y
                if dx == 0 and dy == 0:
                    continue
                n = max(swf.signed_bits(dx, dy), 2)
                bits.put(1, 1)
                bits.put(1, 1)
                bits.put(n - 2, 4)
                if dx != 0 and dy != 0:
                    bits.put(1, 1)
                    bits.put(dx, n)
                    bits.put(dy, n)
                else:
                    bits.put(0, 1)
                    bits.put(1 if dx == 0 else 0, 1)
                    bits.put(dy if dx == 0 else dx, n)
                x, y = nx, ny
            else:
                cx, cy = _exact(seg[1], scale), -_exact(seg[2], scale)
                ax, ay = _exact(seg[3], scale), -_exact(seg[4], scale)
                d = (cx - x, cy - y, ax - cx, ay - cy)
                n = max(swf.signed_bits(*d), 2)
                if n > 17:
                    raise ValueError('a curve too long for one edge')
                bits.put(1, 1)
                bits.put(0, 1)
                bits.put(n - 2, 4)
                for v in d:
                    bits.put(v, n)
                x, y = ax, ay
    bits.put(0, 6)  # end of shape
    return bits.bytes()


def _name_bytes(name):
    b = name.encode('utf-8') + b'\0'
    if len(b) > 255:
        raise ValueError('font name too long')
    return b


class Face:
    """One face read from a TrueType file, named as the movie's text formats will ask for it."""

    def __init__(self, path, name, bold=False):
        self.font = TTFont(path)
        self.name = name
        self.bold = bold
        self.units = self.font['head'].unitsPerEm
        self.scale = EM / self.units
        self.cmap = self.font.getBestCmap()

    def has(self, ch):
        return ord(ch) in self.cmap

    def copyright(self):
        return self.font['name'].getDebugName(0) or ''

    def tags(self, font_id, chars):
        """DefineFont3 and DefineFontName tags holding exactly `chars` (each one the face has)."""
        codes = sorted({ord(c) for c in chars})
        missing = [chr(c) for c in codes if c not in self.cmap]
        if missing:
            raise ValueError('%s has no glyph for %s' % (self.name, ' '.join('U+%04X' % ord(c) for c in missing)))
        glyph_set = self.font.getGlyphSet()
        hmtx = self.font['hmtx']
        shapes, advances, bounds = [], [], []
        for code in codes:
            gname = self.cmap[code]
            pen = _Outline(glyph_set)
            glyph_set[gname].draw(pen)
            contours = _distinct(pen.contours)
            shapes.append(_shape(contours, self.scale))
            advance = _exact(hmtx[gname][0], self.scale)
            if advance > 0x7FFF:
                raise ValueError('U+%04X is too wide for the advance table' % code)
            advances.append(advance)
            xs = [_exact(v, self.scale) for c in contours for s in c for v in s[1::2]]
            ys = [-_exact(v, self.scale) for c in contours for s in c for v in s[2::2]]
            bounds.append(swf.rect(min(xs), max(xs), min(ys), max(ys)) if xs else swf.rect(0, 0, 0, 0))

        hhea = self.font['hhea']
        body = bytearray(struct.pack('<H', font_id))
        body.append(HAS_LAYOUT | WIDE_OFFSETS | WIDE_CODES | (BOLD if self.bold else 0))
        body.append(0)  # no language code
        name = _name_bytes(self.name)
        body.append(len(name))
        body.extend(name)
        body.extend(struct.pack('<H', len(codes)))
        # Offsets are counted from the start of the offset table, which ends with the code
        # table's offset.
        offset = 4 * (len(codes) + 1)
        for s in shapes:
            body.extend(struct.pack('<I', offset))
            offset += len(s)
        body.extend(struct.pack('<I', offset))
        for s in shapes:
            body.extend(s)
        for code in codes:
            body.extend(struct.pack('<H', code))
        body.extend(struct.pack('<HHh', _exact(hhea.ascent, self.scale),
                                _exact(-hhea.descent, self.scale), _exact(hhea.lineGap, self.scale)))
        for adv in advances:
            body.extend(struct.pack('<h', adv))
        for r in bounds:
            body.extend(r)
        body.extend(struct.pack('<H', 0))  # no kerning pairs
        name_tag = struct.pack('<H', font_id) + _name_bytes(self.name) + _name_bytes(self.copyright())
        return swf.tag(swf.DEFINE_FONT_3, bytes(body)) + swf.tag(swf.DEFINE_FONT_NAME, name_tag)
