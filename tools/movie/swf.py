"""The movie file container: an uncompressed SWF body under the "GFX" signature (what the
game's movie player loads), its header, tags and the bit-packed records they share."""
import struct

TWIPS = 20  # units per pixel

# Tag codes.
END, SHOW_FRAME, SET_BACKGROUND_COLOR = 0, 1, 9
FILE_ATTRIBUTES, DEFINE_FONT_3, SYMBOL_CLASS = 69, 75, 76
DO_ABC, DEFINE_FONT_NAME = 82, 88

FILE_ATTRIBUTES_AS3 = 0x08
DO_ABC_LAZY = 1


class Bits:
    """Most-significant-bit-first writer for the packed records (RECT, shapes)."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, nbits):
        if nbits == 0:
            return
        value &= (1 << nbits) - 1
        self.acc = (self.acc << nbits) | value
        self.n += nbits
        while self.n >= 8:
            self.n -= 8
            self.out.append((self.acc >> self.n) & 0xFF)
        self.acc &= (1 << self.n) - 1

    def bytes(self):
        """Pads to a byte border and returns everything written."""
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def signed_bits(*values):
    """Bits a signed field needs to hold every value."""
    return max(max(v.bit_length() for v in values) + 1, 1)


def unsigned_bits(*values):
    return max(max(v.bit_length() for v in values), 1)


def rect(xmin, xmax, ymin, ymax):
    n = signed_bits(xmin, xmax, ymin, ymax)
    b = Bits()
    b.put(n, 5)
    for v in (xmin, xmax, ymin, ymax):
        b.put(v, n)
    return b.bytes()


def tag(code, body):
    """A tag with its short or long header. Long form whenever 63 bytes or more."""
    if len(body) < 0x3F:
        return struct.pack('<H', code << 6 | len(body)) + body
    return struct.pack('<HI', code << 6 | 0x3F, len(body)) + body


def movie(width, height, fps, tags, signature=b'GFX', version=10):
    """The whole file: header (signature, version, length), frame rect, rate and count, tags."""
    frames = sum(1 for t in tags if (struct.unpack_from('<H', t)[0] >> 6) == SHOW_FRAME)
    body = rect(0, width * TWIPS, 0, height * TWIPS)
    body += struct.pack('<HH', int(fps * 256), frames)
    body += b''.join(tags)
    return signature + bytes([version]) + struct.pack('<I', 8 + len(body)) + body


def file_attributes_as3():
    return tag(FILE_ATTRIBUTES, struct.pack('<I', FILE_ATTRIBUTES_AS3))


def background(rgb):
    return tag(SET_BACKGROUND_COLOR, bytes([(rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255]))


def do_abc(name, abc_bytes):
    return tag(DO_ABC, struct.pack('<I', DO_ABC_LAZY) + name.encode() + b'\0' + abc_bytes)


def symbol_class(pairs):
    """pairs: (character id, class name); id 0 is the document class."""
    body = struct.pack('<H', len(pairs))
    for cid, name in pairs:
        body += struct.pack('<H', cid) + name.encode() + b'\0'
    return tag(SYMBOL_CLASS, body)


def show_frame():
    return tag(SHOW_FRAME, b'')


def end():
    return tag(END, b'')
