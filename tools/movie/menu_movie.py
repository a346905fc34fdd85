"""The menu movie: a 1920 x 1080 stage, one frame, the two embedded faces and the document class
(menu_class.py) whose `korvex_set` draws a menu view and whose `korvex_hide` takes it off."""
import hashlib
import os

import charset
import font
import swf
from menu_class import MenuClass
from menu_layout import BOLD, CLASS, FPS, HEIGHT, REGULAR, WIDTH

FONT_DIR = '/usr/share/fonts/truetype/dejavu'
FACES = [(REGULAR, 'DejaVuSans.ttf', False), (BOLD, 'DejaVuSans-Bold.ttf', True)]
# The font files the checked-in movie was made from (Debian's fonts-dejavu-core 2.37-6). Another
# version would draw other outlines, so the generator says so instead of writing another movie.
FONT_SHA256 = {
    'DejaVuSans.ttf': 'abdc775b21b1bc470d50c97e790d276f2054b7504e56e5bd3e64f48d68582322',
    'DejaVuSans-Bold.ttf': '0d977336a6d5fba34eab8e3199eb218327161b5143749f802982c2bc34df0c96',
}


def repository():
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))


def build(strings_dir=None, font_dir=FONT_DIR, broken=False):
    """The movie's bytes. `broken`: the same movie with a `korvex_set` that no player's
    verifier accepts."""
    strings_dir = strings_dir or os.path.join(repository(), 'assets', 'strings')
    tags = [swf.file_attributes_as3(), swf.background(0x000000)]
    for font_id, (name, file, bold) in enumerate(FACES, start=1):
        font_path = os.path.join(font_dir, file)
        with open(font_path, 'rb') as fh:
            digest = hashlib.sha256(fh.read()).hexdigest()
        if digest != FONT_SHA256[file]:
            raise ValueError('%s is not the font file the menu movie is made from (SHA-256 %s, expected %s): '
                             'install fonts-dejavu-core 2.37-6, or regenerate the movie and record the new '
                             'digest in FONT_SHA256' % (font_path, digest, FONT_SHA256[file]))
        face = font.Face(font_path, name, bold)
        chars, _ = charset.needed(strings_dir, face)
        tags.append(face.tags(font_id, chars))
    tags += [swf.do_abc('korvex_menu', MenuClass().build(broken)),
             swf.symbol_class([(0, CLASS)]), swf.show_frame(), swf.end()]
    return swf.movie(WIDTH, HEIGHT, FPS, tags)
