"""The checked-in menu movie read back tag by tag, and the generator's assembler refusing bodies
no player would verify."""
import os
import struct
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'movie'))

import bytecode  # noqa: E402
import charset  # noqa: E402
import font  # noqa: E402
import menu_movie  # noqa: E402

MOVIE = os.path.join(ROOT, 'assets', 'movies', 'korvex_menu.gfx')


def read_tags(data):
    """(header fields, [(code, body)]) of an uncompressed movie."""
    nbits = data[8] >> 3
    bits = int.from_bytes(data[8:8 + (5 + 4 * nbits + 7) // 8], 'big')
    total = (5 + 4 * nbits + 7) // 8 * 8
    vals = []
    for k in range(4):
        v = (bits >> (total - 5 - (k + 1) * nbits)) & ((1 << nbits) - 1)
        vals.append(v - (1 << nbits) if v >> (nbits - 1) else v)
    p = 8 + (5 + 4 * nbits + 7) // 8
    rate, count = struct.unpack_from('<HH', data, p)
    p += 4
    tags = []
    while p < len(data):
        head = struct.unpack_from('<H', data, p)[0]
        code, length, p = head >> 6, head & 0x3F, p + 2
        if length == 0x3F:
            length, p = struct.unpack_from('<I', data, p)[0], p + 4
        tags.append((code, data[p:p + length]))
        p += length
    return dict(signature=data[:3], version=data[3], length=struct.unpack_from('<I', data, 4)[0],
                rect=vals, rate=rate / 256, frames=count), tags


def font_codes(body):
    """(name, bold, character codes) of a DefineFont3 body."""
    flags, name_len = body[2], body[4]
    name = body[5:5 + name_len].rstrip(b'\0').decode()
    p = 5 + name_len
    n = struct.unpack_from('<H', body, p)[0]
    p += 2
    offsets = struct.unpack_from('<%dI' % (n + 1), body, p)
    codes_at = p + offsets[n]
    return name, bool(flags & font.BOLD), [chr(c) for c in struct.unpack_from('<%dH' % n, body, codes_at)]


class MovieFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MOVIE, 'rb') as fh:
            cls.data = fh.read()
        cls.header, cls.tags = read_tags(cls.data)

    def test_header_is_the_games_format(self):
        h = self.header
        self.assertEqual((h['signature'], h['version'], h['length']), (b'GFX', 10, len(self.data)))
        self.assertEqual(h['rect'], [0, 1920 * 20, 0, 1080 * 20])
        self.assertEqual((h['rate'], h['frames']), (30, 1))

    def test_tags_in_order(self):
        codes = [c for c, _ in self.tags]
        self.assertEqual(codes[0], 69, 'FileAttributes first')
        self.assertTrue(struct.unpack('<I', self.tags[0][1])[0] & 0x08, 'ActionScript 3')
        self.assertEqual(codes[-3:], [76, 1, 0], 'SymbolClass, ShowFrame, End')
        self.assertLess(codes.index(75), codes.index(82), 'fonts before the code')
        symbols = self.tags[-3][1]
        self.assertEqual(symbols, struct.pack('<HH', 1, 0) + b'KorvexMenu\0', 'the document class')

    def test_both_faces_hold_every_string_tables_characters(self):
        faces = [font_codes(b) for c, b in self.tags if c == 75]
        self.assertEqual([(n, bold) for n, bold, _ in faces], [('DejaVu Sans', False), ('DejaVu Sans Bold', True)])
        needed, names = charset.table_chars(os.path.join(ROOT, 'assets', 'strings'))
        self.assertEqual(len(names), 21)
        for name, _, codes in faces:
            self.assertEqual(codes, sorted(codes), 'code table in ascending order')
            missing = sorted(needed - set(codes))
            self.assertEqual(missing, [], '%s lacks %s' % (name, ''.join(missing)))
            # Titles come in full Unicode capitals: German's sharp s becomes SS, Greek keeps its accents.
            for ch in 'SSΆΈΉΊΌΎΏЁЇЄІẠẶỆ':
                self.assertIn(ch, codes, name)


class Assembler(unittest.TestCase):
    def code(self):
        return bytecode.Code(bytecode.Pool())

    def test_refuses_bodies_a_verifier_refuses(self):
        c = self.code()
        c.pushtrue().iffalse('skip').pushbyte(1).at('skip').returnvoid()  # one path pushes, one not
        with self.assertRaisesRegex(ValueError, 'differs where paths meet'):
            c.limits()
        c = self.code()
        c.pop().returnvoid()
        with self.assertRaisesRegex(ValueError, 'underflow'):
            c.limits()
        c = self.code()
        c.pushbyte(1)
        with self.assertRaisesRegex(ValueError, 'runs off its end'):
            c.limits()
        c = self.code()
        c.jump('nowhere')
        with self.assertRaisesRegex(ValueError, 'never placed'):
            c.assemble()
        abc = bytecode.Abc()
        m = abc.method('m')
        c = bytecode.Code(abc.pool)
        c.getlocal(3).pop().returnvoid()
        with self.assertRaisesRegex(ValueError, 'register 3 used with 3 locals'):
            abc.body(m, c, 3, 1)

    def test_limits_and_backward_branches(self):
        c = self.code()
        c.pushbyte(0).jump('test').at('loop').pushbyte(1).pushbyte(2).pop().pop()
        c.at('test').dup().iffalse('loop').pop().returnvoid()
        self.assertEqual(c.limits(), (3, 0))
        out = c.assemble()
        # The loop's backward branch (iffalse) lands on a label instruction.
        at = out.index(bytes([0x12]))
        offset = int.from_bytes(out[at + 1:at + 4], 'little', signed=True)
        self.assertEqual(out[at + 4 + offset], 0x09)

    def test_u30(self):
        for v, b in ((0, b'\0'), (127, b'\x7f'), (128, b'\x80\x01'), (-1, b'\xff\xff\xff\xff\x0f')):
            self.assertEqual(bytecode.u30(v), b)


class Glyphs(unittest.TestCase):
    def test_a_part_placed_twice_is_drawn_once(self):
        face = font.Face(os.path.join(menu_movie.FONT_DIR, 'DejaVuSans.ttf'), 'x')
        gs = face.font.getGlyphSet()
        pen = font._Outline(gs)
        gs[face.cmap[0x1EC7]].draw(pen)  # e with circumflex and dot below
        self.assertEqual(len(font._distinct(pen.contours)), len(pen.contours) - 1)


if __name__ == '__main__':
    unittest.main()
