"""The characters the menu movie must be able to draw.

Every character of the string tables, in both cases (titles arrive in full Unicode capitals),
plus whole blocks of the scripts those languages use, so that a new text in an existing
language rarely needs a new movie: printable ASCII, Latin-1, Latin Extended-A, the Romanian
and Vietnamese letters, basic Greek and Cyrillic with Ukrainian's letters, and the punctuation
menus show.
"""
import os

BLOCKS = [
    (0x20, 0x7E), (0xA0, 0xFF), (0x100, 0x17F),
    (0x1A0, 0x1A1), (0x1AF, 0x1B0), (0x218, 0x21B),
    (0x386, 0x386), (0x388, 0x38A), (0x38C, 0x38C), (0x38E, 0x3A1), (0x3A3, 0x3CE),
    (0x400, 0x45F), (0x490, 0x491),
    (0x1EA0, 0x1EF9),
]
PUNCTUATION = '\u2013\u2014\u2018\u2019\u201A\u201C\u201D\u201E\u2022\u2026\u2039\u203A' \
              '\u20AC\u2122\u2190\u2191\u2192\u2193\u2212\u00D7'


def block_chars():
    chars = set(PUNCTUATION)
    for lo, hi in BLOCKS:
        chars.update(chr(c) for c in range(lo, hi + 1))
    return chars


def table_chars(strings_dir):
    """Every character that appears in a string table, with its upper and lower case forms."""
    chars = set()
    names = sorted(n for n in os.listdir(strings_dir) if n.endswith('.toml'))
    if not names:
        raise ValueError('no string tables in ' + strings_dir)
    for name in names:
        with open(os.path.join(strings_dir, name), encoding='utf-8') as fh:
            for line in fh:
                if line.lstrip().startswith('#'):
                    continue
                chars.update(line)
                chars.update(line.upper())
                chars.update(line.lower())
    return {c for c in chars if c.isprintable() or c == ' '}, names


def needed(strings_dir, face):
    """(characters to embed, table names). Characters of the tables the face lacks are an
    error; block characters it lacks are left out."""
    tables, names = table_chars(strings_dir)
    lacking = sorted(c for c in tables if not face.has(c))
    if lacking:
        raise ValueError('the font %s has no glyph for %s, used in the string tables'
                         % (face.name, ' '.join('U+%04X' % ord(c) for c in lacking)))
    return tables | {c for c in block_chars() if face.has(c)}, names
