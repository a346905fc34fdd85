"""Every character the menu showed in a run (its menu.txt files) is one the movie's faces hold.
  glyphs_cover.py MOVIE MENU_TXT...
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_movie_file import font_codes, read_tags  # noqa: E402


def main(movie, menu_files):
    with open(movie, 'rb') as fh:
        _, tags = read_tags(fh.read())
    faces = [font_codes(body) for code, body in tags if code == 75]
    shown = set()
    for f in menu_files:
        with open(f, encoding='utf-8') as fh:
            shown.update(fh.read())
    shown -= set('\t\n')
    missing = {name: sorted(shown - set(codes)) for name, _, codes in faces}
    bad = {n: m for n, m in missing.items() if m}
    if bad or not faces:
        for name, chars in bad.items():
            print('%s lacks %s' % (name, ' '.join('U+%04X' % ord(c) for c in chars)))
        return 1
    print('the movie\'s faces hold all %d characters the menus showed' % len(shown))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2:]))
