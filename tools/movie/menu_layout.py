"""Where the menu movie draws what, in which faces and colours (stage pixels, 0xRRGGBB)."""

WIDTH, HEIGHT, FPS = 1920, 1080, 30
CLASS = 'KorvexMenu'
SET_PARAMS = ['title', 'search', 'position', 'rows', 'highlight', 'help',
              'search_label', 'no_matches', 'path', 'hints']
ROWS, HINT_GROUPS = 10, 3

REGULAR, BOLD = 'DejaVu Sans', 'DejaVu Sans Bold'

# Layout, in stage pixels.
PANEL_X, PANEL_Y, PANEL_W, PANEL_H = 64, 64, 800, 912
LEFT = PANEL_X + 24            # left edge of the texts
RIGHT = PANEL_X + PANEL_W - 24  # right edge of the rows
ROW_Y, ROW_H = 262, 48
LABEL_X = LEFT + 18            # labels start after the marker
HELP_Y, HINTS_Y, HINT_H = 756, 856, 38
# Right-hand text ends here, by row kind: room for the switch, the chevron or the arrow.
RIGHT_END = {'1': RIGHT - 64, '0': RIGHT - 64, 's': RIGHT - 30, 'v': RIGHT - 24, 'a': RIGHT}
HINT_SEP = '      '
MAX_RIGHT = 320  # the widest a row's right-hand text may be
HELP_SIZE, HELP_H = 22, 84

# Colours.
PANEL, PANEL_EDGE = 0x11151D, 0x2A3240
TEXT, WHITE, SOFT = 0xE8ECF2, 0xFFFFFF, 0xAEB8C8
DIM, LOCKED = 0x5C6470, 0x8A8F98
ACCENT, BAR = 0x3D8BFF, 0x1F4F99
ON, OFF_FILL, OFF_EDGE = 0x35C46A, 0x2A303A, 0x6A7280
MARKER, EXPERIMENTAL = 0xF2C14E, 0xFF8A3D
KEY_FILL, KEY_EDGE = 0x232A36, 0x7C8AA0
HINT, HINT_DIM = 0xD4DAE3, 0x59606B

SEARCH_Y, SEARCH_H = 196, 48


def layout():
    """Where the movie draws what, and in which colours: for the tests that look at its
    pictures."""
    return {
        'stage': [WIDTH, HEIGHT], 'panel': [PANEL_X, PANEL_Y, PANEL_W, PANEL_H],
        'path': [LEFT, 86, RIGHT - LEFT, 30], 'title': [LEFT, 112, 560, 56],
        'position': [RIGHT - 200, 122, 200, 40], 'search': [LEFT, SEARCH_Y, RIGHT - LEFT, SEARCH_H],
        # Rows (and the no-matches text) sit SEARCH_Y - ROW_Y higher on a page without a search field.
        'rows': {'x': PANEL_X + 10, 'y': ROW_Y, 'y_no_search': SEARCH_Y, 'height': ROW_H, 'count': ROWS, 'label_x': LABEL_X,
                 'right': RIGHT, 'switch': [RIGHT - 52, 52], 'marker_x': LABEL_X - 10},
        'empty': [LABEL_X, ROW_Y + 6, RIGHT - LABEL_X, 40], 'help': [LEFT, HELP_Y, RIGHT - LEFT, HELP_H],
        'hints': {'x': LEFT, 'y': HINTS_Y, 'height': HINT_H, 'width': RIGHT - LEFT, 'count': HINT_GROUPS},
        'colours': {'panel': PANEL, 'bar': BAR, 'accent': ACCENT, 'text': TEXT, 'white': WHITE,
                    'dim': DIM, 'locked': LOCKED, 'on': ON, 'off_edge': OFF_EDGE,
                    'marker': MARKER, 'experimental': EXPERIMENTAL, 'key_edge': KEY_EDGE,
                    'hint': HINT, 'hint_dim': HINT_DIM},
    }
