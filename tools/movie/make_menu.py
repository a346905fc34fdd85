#!/usr/bin/env python3
"""Writes the menu movie, or checks that the one checked in is what this generator writes.

  make_menu.py OUT.gfx            write the movie
  make_menu.py --check FILE.gfx   exit 1 (and say where they part) when FILE differs
  make_menu.py --layout           print where the movie draws what (JSON), for its tests
  make_menu.py --broken OUT.gfx   the movie with a korvex_set every verifier refuses, for tests
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import menu_layout  # noqa: E402
import menu_movie  # noqa: E402


def write(path, data):
    tmp = path + '.tmp'
    with open(tmp, 'wb') as fh:
        fh.write(data)
    os.replace(tmp, path)
    print('%s: %d bytes' % (path, len(data)))
    return 0


def main(argv):
    try:
        return run(argv)
    except (OSError, ValueError) as e:
        print('make_menu: %s' % e)
        return 1


def run(argv):
    if len(argv) == 3 and argv[1] == '--check':
        data = menu_movie.build()
        try:
            with open(argv[2], 'rb') as fh:
                have = fh.read()
        except OSError as e:
            print('%s: can\'t read it: %s' % (argv[2], e.strerror))
            return 1
        if have == data:
            print('%s: %d bytes, the same as regenerated' % (argv[2], len(data)))
            return 0
        at = next((i for i, (x, y) in enumerate(zip(have, data)) if x != y), min(len(have), len(data)))
        print('%s differs from the regenerated movie: %d bytes against %d, first difference at byte %d; '
              'run: python3 tools/movie/make_menu.py %s' % (argv[2], len(have), len(data), at, argv[2]))
        return 1
    if len(argv) == 2 and argv[1] == '--layout':
        print(json.dumps(menu_layout.layout(), indent=1))
        return 0
    if len(argv) == 3 and argv[1] == '--broken':
        return write(argv[2], menu_movie.build(broken=True))
    if len(argv) == 2 and not argv[1].startswith('-'):
        return write(argv[1], menu_movie.build())
    print(__doc__.strip())
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
