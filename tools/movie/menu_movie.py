"""The menu movie: a 1920 x 1080 stage, one frame, two embedded faces, and the document class
`KorvexMenu` whose `korvex_set` draws the ten values of a menu view and whose `korvex_hide`
takes it off the stage.

korvex_set(title, search, position, rows, highlight, help, search_label, no_matches, path, hints)
  title         the top page's title, already in capitals
  search        the text field's text, or null when the page has none (then no field is drawn)
  position      "3 / 12"
  rows          up to ten lines "kind TAB label TAB right TAB marker TAB status TAB key"; kind
                is a, s, 1, 0 or v; marker 1 or 0; status empty, u, e or x
  highlight     the highlighted line's place among them, -1 for none
  help          the help line
  search_label  the label before the text field
  no_matches    what a page without rows shows
  path          "HOME > PLAYER"
  hints         up to three groups separated by line feeds, hints inside a group by tabs; a
                hint that begins with "~" is drawn dimmed, without the "~"
"""
import hashlib
import os

import bytecode as asm
import charset
import font
import swf

WIDTH, HEIGHT, FPS = 1920, 1080, 30
CLASS = 'KorvexMenu'
SET_PARAMS = ['title', 'search', 'position', 'rows', 'highlight', 'help',
              'search_label', 'no_matches', 'path', 'hints']
ROWS, HINT_GROUPS = 10, 3

FONT_DIR = '/usr/share/fonts/truetype/dejavu'
REGULAR, BOLD = 'DejaVu Sans', 'DejaVu Sans Bold'
FACES = [(REGULAR, 'DejaVuSans.ttf', False), (BOLD, 'DejaVuSans-Bold.ttf', True)]
# The font files the checked-in movie was made from (Debian's fonts-dejavu-core 2.37-6). Another
# version would draw other outlines, so the generator says so instead of writing another movie.
FONT_SHA256 = {
    'DejaVuSans.ttf': 'abdc775b21b1bc470d50c97e790d276f2054b7504e56e5bd3e64f48d68582322',
    'DejaVuSans-Bold.ttf': '0d977336a6d5fba34eab8e3199eb218327161b5143749f802982c2bc34df0c96',
}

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


class Method:
    """One method's body with named registers; parameters take registers 1..n."""

    def __init__(self, m, params):
        self.m = m
        self.c = asm.Code(m.pool)
        self.reg = {n: i + 1 for i, n in enumerate(params)}
        self.c.getlocal0().pushscope()

    def local(self, name):
        self.reg[name] = len(self.reg) + 1
        return self

    def get(self, name):
        return self.c.getlocal(self.reg[name])

    def set(self, name):
        return self.c.setlocal(self.reg[name])

    def me(self, prop=None):
        """`this`, or `this.prop`."""
        self.c.getlocal0()
        if prop:
            self.c.getproperty(self.m.q(prop))
        return self.c

    def item(self, array_prop, index_reg):
        """this.array[index]"""
        return self.me(array_prop).getlocal(self.reg[index_reg]).getproperty(self.m.index)

    def finish(self, method_index, init_scope=9):
        self.m.abc.body(method_index, self.c, len(self.reg) + 1, init_scope)


class MenuClass:
    """Writes the document class into an ABC file."""

    def __init__(self):
        self.abc = asm.Abc()
        p = self.abc.pool
        self.pool = p
        self.q = p.qname
        self.index = p.index_name()

    def display(self, name):
        return self.q(name, 'flash.display')

    def text(self, name):
        return self.q(name, 'flash.text')

    def as3(self, name):
        return self.q(name, asm.AS3_NS, asm.NAMESPACE)

    def call(self, c, name, n):
        return c.callpropvoid(self.q(name), n)

    def setp(self, c, name):
        return c.setproperty(self.q(name))

    def getp(self, c, name):
        return c.getproperty(self.q(name))

    def build(self, broken=False):
        a, q = self.abc, self.q
        String, int_, void = q('String'), q('int'), q('void')
        Boolean = q('Boolean')
        self.m_script = a.method('')
        self.m_cinit = a.method('')
        self.m_iinit = a.method('')
        self.m_field = a.method('field', [0, int_, int_, int_, int_, int_, int_, String, String])
        self.m_row = a.method('row', [int_, String, Boolean], void)
        self.m_hints = a.method('hint_line', [0, String], void)
        Number = q('Number')
        self.m_fit = a.method('fit', [0, Number, Number], void)
        self.m_shrink = a.method('shrink', [0, int_, int_], void)
        self.m_set = a.method('korvex_set', [int_ if n == 'highlight' else String
                                             for n in SET_PARAMS], void)
        self.m_hide = a.method('korvex_hide', [], void)
        self.script()
        self.constructor()
        self.field()
        self.row()
        self.hint_line()
        self.fit()
        self.shrink()
        self.korvex_set()
        self.korvex_hide()
        slots = ['bar', 'tPath', 'tTitle', 'tPosition', 'searchBox', 'tSearchLabel', 'tSearch',
                 'caret', 'rowBoxes', 'rowLabels', 'rowRights', 'rowKeys', 'tEmpty', 'tHelp',
                 'hintFields', 'dimFormat', 'sizeFormat']
        itraits = [(q(n), 'slot', 0) for n in slots]
        itraits += [(q('field'), 'method', self.m_field), (q('row'), 'method', self.m_row),
                    (q('hint_line'), 'method', self.m_hints),
                    (q('fit'), 'method', self.m_fit), (q('shrink'), 'method', self.m_shrink),
                    (q('korvex_set'), 'method', self.m_set),
                    (q('korvex_hide'), 'method', self.m_hide)]
        a.add_class(q(CLASS), self.display('Sprite'), self.pool.namespace(CLASS, asm.PROTECTED),
                    self.m_iinit, self.m_cinit, itraits)
        return a.encode(self.m_script, short_stack=self.m_set if broken else None)

    def script(self):
        """The scope chain down to Sprite, then the class."""
        q = self.q
        c = asm.Code(self.pool)
        c.getlocal0().pushscope().getscopeobject(0)
        chain = [q('Object'), q('EventDispatcher', 'flash.events'), self.display('DisplayObject'),
                 self.display('InteractiveObject'), self.display('DisplayObjectContainer'),
                 self.display('Sprite')]
        for n in chain:
            c.getlex(n).pushscope()
        c.getlex(self.display('Sprite')).newclass(0)
        for _ in chain:
            c.popscope()
        c.initproperty(q(CLASS)).returnvoid()
        self.abc.body(self.m_script, c, 1, 1)
        c = asm.Code(self.pool)
        c.getlocal0().pushscope().returnvoid()
        self.abc.body(self.m_cinit, c, 1, 8)

    # Drawing helpers: each leaves the stack as it found it. `g` pushes a Graphics object.
    def fill(self, c, g, colour, alpha=1.0):
        g()
        c.int(colour).num(alpha)
        return self.call(c, 'beginFill', 2)

    def end_fill(self, c, g):
        g()
        return self.call(c, 'endFill', 0)

    def line_style(self, c, g, width=None, colour=0):
        g()
        if width is None:
            return self.call(c, 'lineStyle', 0)
        c.int(width).int(colour).num(1.0)
        return self.call(c, 'lineStyle', 3)

    def shape(self, c, g, op, *args):
        """g.op(args): each arg an int, or a callable that pushes a value."""
        g()
        for v in args:
            if callable(v):
                v()
            else:
                c.int(v)
        return self.call(c, op, len(args))

    def rect(self, c, g, colour, x, y, w, h, alpha=1.0):
        self.fill(c, g, colour, alpha)
        self.shape(c, g, 'drawRect', x, y, w, h)
        self.end_fill(c, g)

    def new_sprite(self, c):
        return c.findpropstrict(self.display('Sprite')).constructprop(self.display('Sprite'), 0)

    def make_field(self, c, parent, x, y, w, h, size, colour, face, align='left'):
        """Pushes a new text field added to `parent` (a callable that pushes it)."""
        c.getlocal0()
        parent()
        for v in (x, y, w, h, size, colour):
            c.int(v)
        c.str(face).str(align)
        return c.callproperty(self.q('field'), 9)

    def constructor(self):
        q = self.q
        m = Method(self, [])
        c = m.c
        c.getlocal0().constructsuper(0)
        g = lambda: m.me('graphics')  # noqa: E731
        # The panel, its edge and the header's rule.
        self.line_style(c, g, 2, PANEL_EDGE)
        self.fill(c, g, PANEL, 0.92)
        self.shape(c, g, 'drawRoundRect', PANEL_X, PANEL_Y, PANEL_W, PANEL_H, 18, 18)
        self.end_fill(c, g)
        self.line_style(c, g)
        self.rect(c, g, ACCENT, LEFT, 176, RIGHT - LEFT, 3)
        self.rect(c, g, PANEL_EDGE, LEFT, HELP_Y - 8, RIGHT - LEFT, 2)
        self.rect(c, g, PANEL_EDGE, LEFT, HINTS_Y - 12, RIGHT - LEFT, 2)
        # The highlight bar, behind the rows.
        c.getlocal0()
        self.new_sprite(c)
        self.setp(c, 'bar')
        bg = lambda: m.me('bar').getproperty(q('graphics'))  # noqa: E731
        self.rect(c, bg, BAR, PANEL_X + 10, 2, PANEL_W - 20, ROW_H - 4, 0.95)
        self.rect(c, bg, ACCENT, PANEL_X + 10, 2, 6, ROW_H - 4)
        m.me('bar').pushfalse()
        self.setp(c, 'visible')
        c.getlocal0()
        m.me('bar')
        self.call(c, 'addChild', 1)
        this = lambda: c.getlocal0()  # noqa: E731
        for slot, args in [('tPath', (LEFT, 86, RIGHT - LEFT, 30, 20, SOFT, REGULAR)),
                           ('tTitle', (LEFT, 112, 560, 56, 38, WHITE, BOLD)),
                           ('tPosition', (RIGHT - 200, 122, 200, 40, 24, SOFT, REGULAR, 'right')),
                           ('tEmpty', (LABEL_X, ROW_Y + 6, RIGHT - LABEL_X, 40, 26, SOFT, REGULAR)),
                           ('tHelp', (LEFT, HELP_Y, RIGHT - LEFT, HELP_H, HELP_SIZE, TEXT, REGULAR))]:
            c.getlocal0()
            self.make_field(c, this, *args)
            self.setp(c, slot)
        m.me('tHelp').pushtrue()
        self.setp(c, 'wordWrap')
        m.me('tHelp').pushtrue()
        self.setp(c, 'multiline')
        # The search field: a box, its label, the text and a caret after it.
        c.getlocal0()
        self.new_sprite(c)
        self.setp(c, 'searchBox')
        sb = lambda: m.me('searchBox')  # noqa: E731
        sg = lambda: m.me('searchBox').getproperty(q('graphics'))  # noqa: E731
        self.line_style(c, sg, 2, KEY_EDGE)
        self.fill(c, sg, KEY_FILL)
        self.shape(c, sg, 'drawRoundRect', LEFT, SEARCH_Y, RIGHT - LEFT, SEARCH_H, 10, 10)
        self.end_fill(c, sg)
        self.line_style(c, sg)
        c.getlocal0()
        self.make_field(c, sb, LEFT + 14, SEARCH_Y + 7, RIGHT - LEFT - 28, 36, 24, SOFT, REGULAR)
        self.setp(c, 'tSearchLabel')
        c.getlocal0()
        self.make_field(c, sb, LEFT + 14, SEARCH_Y + 7, RIGHT - LEFT - 28, 36, 24, WHITE, REGULAR)
        self.setp(c, 'tSearch')
        c.getlocal0()
        self.new_sprite(c)
        self.setp(c, 'caret')
        cg = lambda: m.me('caret').getproperty(q('graphics'))  # noqa: E731
        self.rect(c, cg, ACCENT, 0, SEARCH_Y + 10, 3, SEARCH_H - 20)
        sb()
        m.me('caret')
        self.call(c, 'addChild', 1)
        m.me('searchBox').pushfalse()
        self.setp(c, 'visible')
        c.getlocal0()
        m.me('searchBox')
        self.call(c, 'addChild', 1)
        # Ten row boxes, each with its label, right-hand text and key text.
        for slot in ('rowBoxes', 'rowLabels', 'rowRights', 'rowKeys'):
            c.getlocal0().newarray(0)
            self.setp(c, slot)
        m.local('i').local('box')
        c.int(0)
        m.set('i')
        c.jump('rows_test')
        c.at('rows_next')
        self.new_sprite(c)
        m.set('box')
        m.get('box').int(ROW_Y)
        m.get('i')
        c.int(ROW_H).multiply().add()
        self.setp(c, 'y')
        m.get('box').pushfalse()
        self.setp(c, 'visible')
        c.getlocal0()
        m.get('box')
        self.call(c, 'addChild', 1)
        m.me('rowBoxes')
        m.get('box')
        c.callpropvoid(self.as3('push'), 1)
        box = lambda: m.get('box')  # noqa: E731
        for slot, args in [('rowLabels', (LABEL_X, 6, 400, 38, 26, TEXT, REGULAR)),
                           ('rowRights', (RIGHT - 420, 6, 420, 38, 26, TEXT, REGULAR, 'right')),
                           ('rowKeys', (RIGHT - 220, 12, 220, 30, 18, TEXT, REGULAR, 'right'))]:
            m.me(slot)
            self.make_field(c, box, *args)
            c.callpropvoid(self.as3('push'), 1)
        c.inclocal_i(m.reg['i'])
        c.at('rows_test')
        m.get('i')
        c.int(ROWS).iflt('rows_next')
        # Hint lines, and the format that dims a hint.
        c.getlocal0().newarray(0)
        self.setp(c, 'hintFields')
        for k in range(HINT_GROUPS):
            m.me('hintFields')
            self.make_field(c, this, LEFT, HINTS_Y + k * HINT_H, RIGHT - LEFT, 34, 20, HINT, REGULAR)
            c.callpropvoid(self.as3('push'), 1)
        fmt = self.text('TextFormat')
        c.getlocal0().findpropstrict(fmt).constructprop(fmt, 0)
        self.setp(c, 'dimFormat')
        m.me('dimFormat').int(HINT_DIM)
        self.setp(c, 'color')
        c.getlocal0().findpropstrict(fmt).constructprop(fmt, 0)
        self.setp(c, 'sizeFormat')
        # Nothing shows until the first view arrives.
        c.getlocal0().pushfalse()
        self.setp(c, 'visible')
        # In a browser the functions are reached through the page.
        ei = q('ExternalInterface', 'flash.external')
        c.getlex(ei).getproperty(q('available')).iffalse('no_page')
        for name in ('korvex_set', 'korvex_hide'):
            c.getlex(ei).str(name)
            m.me(name)
            self.call(c, 'addCallback', 2)
        c.at('no_page').returnvoid()
        m.finish(self.m_iinit)

    def field(self):
        """field(parent, x, y, width, height, size, colour, face, align): a text field in an
        embedded face, added to parent."""
        q = self.q
        m = Method(self, ['parent', 'x', 'y', 'w', 'h', 'size', 'colour', 'face', 'align'])
        m.local('t').local('f')
        c = m.c
        tf, fmt = self.text('TextField'), self.text('TextFormat')
        c.findpropstrict(tf).constructprop(tf, 0)
        m.set('t')
        c.findpropstrict(fmt).constructprop(fmt, 0)
        m.set('f')
        for reg, prop in (('face', 'font'), ('size', 'size'), ('colour', 'color'), ('align', 'align')):
            m.get('f')
            m.get(reg)
            self.setp(c, prop)
        m.get('t')
        m.get('f')
        self.setp(c, 'defaultTextFormat')
        for prop, value in (('embedFonts', True), ('selectable', False), ('mouseEnabled', False)):
            m.get('t')
            c.pushtrue() if value else c.pushfalse()
            self.setp(c, prop)
        for reg, prop in (('x', 'x'), ('y', 'y'), ('w', 'width'), ('h', 'height')):
            m.get('t')
            m.get(reg)
            self.setp(c, prop)
        m.get('parent')
        m.get('t')
        self.call(c, 'addChild', 1)
        m.get('t')
        c.returnvalue()
        m.finish(self.m_field)

    def row(self):
        """row(i, line, highlighted): fills row box i from one row line."""
        q = self.q
        m = Method(self, ['i', 'line', 'lit'])
        for n in ('f', 'kind', 'label', 'right', 'marker', 'status', 'key', 'g', 'lab', 'rt',
                  'kt', 'colour', 'end', 'left', 'w', 'sx'):
            m.local(n)
        c = m.c
        # Fields, padded to six so that a short line draws as empty fields.
        m.get('line').str('\t')
        c.callproperty(self.as3('split'), 1)
        m.set('f')
        c.jump('pad_test').at('pad_next')
        m.get('f').str('')
        c.callpropvoid(self.as3('push'), 1)
        c.at('pad_test')
        m.get('f')
        self.getp(c, 'length')
        c.int(6).iflt('pad_next')
        for k, n in enumerate(('kind', 'label', 'right', 'marker', 'status', 'key')):
            m.get('f').int(k).getproperty(self.index).coerce_s()
            m.set(n)
        m.item('rowBoxes', 'i')
        self.getp(c, 'graphics')
        m.set('g')
        m.get('g')
        self.call(c, 'clear', 0)
        for n, arr in (('lab', 'rowLabels'), ('rt', 'rowRights'), ('kt', 'rowKeys')):
            m.item(arr, 'i')
            m.set(n)
        g = lambda: m.get('g')  # noqa: E731

        def if_eq(reg, text, label):
            """Jumps to label unless register == text."""
            m.get(reg).str(text).ifne(label)

        # Text colour: unavailable and locked rows are dimmed, the highlighted row is white.
        c.int(TEXT)
        m.set('colour')
        m.get('lit').iffalse('not_lit')
        c.int(WHITE)
        m.set('colour')
        c.at('not_lit')
        if_eq('status', 'x', 'not_locked')
        c.int(LOCKED)
        m.set('colour')
        c.at('not_locked')
        if_eq('status', 'u', 'not_unavailable')
        c.int(DIM)
        m.set('colour')
        c.at('not_unavailable')

        # The kind's own drawing at the right, and where the right-hand text ends.
        mid = ROW_H // 2
        c.int(RIGHT_END['a'])
        m.set('end')
        for kind in ('1', '0', 's', 'v'):
            skip = 'kind_not_' + kind
            if_eq('kind', kind, skip)
            c.int(RIGHT_END[kind])
            m.set('end')
            if kind == '1':
                self.fill(c, g, ON)
                self.shape(c, g, 'drawRoundRect', RIGHT - 52, mid - 13, 52, 26, 26, 26)
                self.end_fill(c, g)
                self.fill(c, g, WHITE)
                self.shape(c, g, 'drawCircle', RIGHT - 13, mid, 10)
                self.end_fill(c, g)
            elif kind == '0':
                self.line_style(c, g, 2, OFF_EDGE)
                self.fill(c, g, OFF_FILL)
                self.shape(c, g, 'drawRoundRect', RIGHT - 52, mid - 13, 52, 26, 26, 26)
                self.end_fill(c, g)
                self.line_style(c, g)
                self.fill(c, g, OFF_EDGE)
                self.shape(c, g, 'drawCircle', RIGHT - 39, mid, 9)
                self.end_fill(c, g)
            elif kind == 's':
                self.line_style(c, g, 3, SOFT)
                self.shape(c, g, 'moveTo', RIGHT - 14, mid - 10)
                self.shape(c, g, 'lineTo', RIGHT - 4, mid)
                self.shape(c, g, 'lineTo', RIGHT - 14, mid + 10)
                self.line_style(c, g)
            else:
                self.fill(c, g, SOFT)
                self.shape(c, g, 'moveTo', RIGHT - 10, mid - 8)
                self.shape(c, g, 'lineTo', RIGHT, mid)
                self.shape(c, g, 'lineTo', RIGHT - 10, mid + 8)
                self.end_fill(c, g)
            c.at(skip)

        # Right-hand text, right-aligned at `end`; `left` is where it begins.
        for tfield, reg in (('lab', 'label'), ('rt', 'right'), ('kt', 'key')):
            m.get(tfield)
            m.get(reg)
            self.setp(c, 'text')
        for tfield in ('lab', 'rt'):
            m.get(tfield)
            m.get('colour')
            self.setp(c, 'textColor')
        m.get('end').int(8).add()
        m.set('left')
        if_eq('right', '', 'has_right')
        c.jump('right_done')
        c.at('has_right')
        # At most MAX_RIGHT wide, squeezed when longer; the label gets the rest.
        m.get('rt')
        self.getp(c, 'textWidth')
        c.int(5).add()
        m.set('w')
        m.get('w').int(MAX_RIGHT).ifle('right_fits')
        c.int(MAX_RIGHT)
        m.set('w')
        c.at('right_fits')
        c.getlocal0()
        m.get('rt')
        m.get('w')
        c.num(0.7)
        self.call(c, 'fit', 3)
        m.get('rt')
        m.get('end')
        m.get('rt')
        self.getp(c, 'width')
        c.subtract()
        self.setp(c, 'x')
        m.get('rt')
        self.getp(c, 'x')
        m.set('left')
        # A value row gets an arrow on the left of its value too.
        if_eq('kind', 'v', 'right_done')
        self.fill(c, g, SOFT)
        self.shape(c, g, 'moveTo', lambda: m.get('left').int(6).subtract(), mid - 8)
        self.shape(c, g, 'lineTo', lambda: m.get('left').int(16).subtract(), mid)
        self.shape(c, g, 'lineTo', lambda: m.get('left').int(6).subtract(), mid + 8)
        self.end_fill(c, g)
        m.get('left').int(18).subtract()
        m.set('left')
        c.at('right_done')

        # Key text in a box before the right-hand text.
        if_eq('key', '', 'has_key')
        c.jump('key_done')
        c.at('has_key')
        m.get('kt')
        m.get('left').int(20 + 220).subtract()
        self.setp(c, 'x')
        m.get('kt')
        self.getp(c, 'textWidth')
        c.int(16).add()
        m.set('w')
        self.line_style(c, g, 2, KEY_EDGE)
        self.fill(c, g, KEY_FILL)
        g()
        m.get('left').int(12).subtract()
        m.get('w')
        c.subtract()
        c.int(10)
        m.get('w')
        c.int(28).int(8).int(8)
        self.call(c, 'drawRoundRect', 6)
        self.end_fill(c, g)
        self.line_style(c, g)
        m.get('left').int(12).subtract()
        m.get('w')
        c.subtract()
        m.set('left')
        c.at('key_done')

        # The label takes what is left, keeping room for a status sign.
        m.get('left').int(12 + LABEL_X).subtract()
        m.set('w')
        if_eq('status', '', 'has_status')
        c.jump('width_done')
        c.at('has_status')
        m.get('w').int(30).subtract()
        m.set('w')
        c.at('width_done')
        m.get('w').int(40).ifge('width_ok')
        c.int(40)
        m.set('w')
        c.at('width_ok')
        c.getlocal0()
        m.get('lab')
        m.get('w')
        c.num(0.7)
        self.call(c, 'fit', 3)
        # The status sign sits after the label's text.
        m.get('lab')
        self.getp(c, 'textWidth')
        m.get('lab')
        self.getp(c, 'scaleX')
        c.multiply().int(LABEL_X + 18).add()
        m.set('sx')
        m.get('sx')
        m.get('w').int(LABEL_X + 14).add()
        c.ifle('sx_ok')
        m.get('w').int(LABEL_X + 14).add()
        m.set('sx')
        c.at('sx_ok')
        sx = lambda d: (lambda: m.get('sx').int(d).add())  # noqa: E731
        if_eq('status', 'e', 'not_e')
        self.fill(c, g, EXPERIMENTAL)
        self.shape(c, g, 'moveTo', sx(0), mid - 9)
        self.shape(c, g, 'lineTo', sx(9), mid)
        self.shape(c, g, 'lineTo', sx(0), mid + 9)
        self.shape(c, g, 'lineTo', sx(-9), mid)
        self.end_fill(c, g)
        c.at('not_e')
        if_eq('status', 'x', 'not_x')
        # A padlock: shackle, then body.
        self.line_style(c, g, 3, LOCKED)
        self.shape(c, g, 'drawRoundRect', sx(-6), mid - 12, 12, 16, 10, 10)
        self.line_style(c, g)
        self.fill(c, g, LOCKED)
        self.shape(c, g, 'drawRect', sx(-9), mid - 3, 18, 13)
        self.end_fill(c, g)
        c.at('not_x')
        if_eq('status', 'u', 'not_u')
        # No entry: a ring with a bar across.
        self.line_style(c, g, 3, DIM)
        self.shape(c, g, 'drawCircle', sx(0), mid, 9)
        self.shape(c, g, 'moveTo', sx(-6), mid - 6)
        self.shape(c, g, 'lineTo', sx(6), mid + 6)
        self.line_style(c, g)
        c.at('not_u')
        # The marker: a dot before the label.
        if_eq('marker', '1', 'no_marker')
        self.fill(c, g, MARKER)
        self.shape(c, g, 'drawCircle', LABEL_X - 10, mid, 6)
        self.end_fill(c, g)
        c.at('no_marker')
        c.returnvoid()
        m.finish(self.m_row)

    def hint_line(self):
        """hint_line(field, group): one group's hints side by side, the "~" ones dimmed."""
        q = self.q
        m = Method(self, ['tf', 'group'])
        for n in ('parts', 'text', 'dims', 'j', 'h', 'start', 'k'):
            m.local(n)
        c = m.c
        c.newarray(0)
        m.set('parts')
        m.get('group').str('').ifeq('split_done')
        m.get('group').str('\t')
        c.callproperty(self.as3('split'), 1)
        m.set('parts')
        c.at('split_done')
        c.str('')
        m.set('text')
        c.newarray(0)
        m.set('dims')
        c.int(0)
        m.set('j')
        c.jump('parts_test').at('parts_next')
        m.get('parts')
        m.get('j')
        c.getproperty(self.index).coerce_s()
        m.set('h')
        m.get('j').int(0).ifeq('first')
        m.get('text').str(HINT_SEP).add()
        m.set('text')
        c.at('first')
        m.get('text')
        self.getp(c, 'length')
        m.set('start')
        m.get('h').int(0)
        c.callproperty(self.as3('charAt'), 1).str('~').ifne('plain')
        m.get('h').int(1)
        c.callproperty(self.as3('substr'), 1).coerce_s()
        m.set('h')
        m.get('h')
        self.getp(c, 'length')
        c.int(0).ifle('plain')
        m.get('dims')
        m.get('start')
        c.callpropvoid(self.as3('push'), 1)
        m.get('dims')
        m.get('start')
        m.get('h')
        self.getp(c, 'length')
        c.add().callpropvoid(self.as3('push'), 1)
        c.at('plain')
        m.get('text')
        m.get('h')
        c.add().coerce_s()
        m.set('text')
        c.inclocal_i(m.reg['j'])
        c.at('parts_test')
        m.get('j')
        m.get('parts')
        self.getp(c, 'length')
        c.iflt('parts_next')
        m.get('tf')
        m.get('text')
        self.setp(c, 'text')
        c.int(0)
        m.set('k')
        c.jump('dims_test').at('dims_next')
        m.get('tf')
        m.me('dimFormat')
        m.get('dims')
        m.get('k')
        c.getproperty(self.index)
        m.get('dims')
        m.get('k')
        c.int(1).add().getproperty(self.index)
        self.call(c, 'setTextFormat', 3)
        c.inclocal_i(m.reg['k'])
        c.inclocal_i(m.reg['k'])
        c.at('dims_test')
        m.get('k')
        m.get('dims')
        self.getp(c, 'length')
        c.iflt('dims_next')
        c.getlocal0()
        m.get('tf')
        c.int(RIGHT - LEFT).num(0.6)
        self.call(c, 'fit', 3)
        c.returnvoid()
        m.finish(self.m_hints)

    def fit(self):
        """fit(field, width, least): the field `width` wide; text longer than that is squeezed
        sideways, down to `least` of its width, and cut beyond."""
        m = Method(self, ['tf', 'width', 'least'])
        m.local('tw').local('s')
        c = m.c
        m.get('tf').int(1)
        self.setp(c, 'scaleX')
        m.get('tf')
        m.get('width')
        self.setp(c, 'width')
        m.get('tf')
        self.getp(c, 'textWidth')
        c.int(5).add()
        m.set('tw')
        m.get('tw')
        m.get('width')
        c.ifle('done')
        m.get('width')
        m.get('tw')
        c.divide()
        m.set('s')
        m.get('s')
        m.get('least')
        c.ifge('scale_ok')
        m.get('least')
        m.set('s')
        c.at('scale_ok')
        m.get('tf')
        m.get('width')
        m.get('s')
        c.divide()
        self.setp(c, 'width')
        m.get('tf')
        m.get('s')
        self.setp(c, 'scaleX')
        c.at('done')
        c.returnvoid()
        m.finish(self.m_fit)

    def shrink(self):
        """shrink(field, size, least): a wrapping field's text made smaller, two points at a
        time down to `least`, until it fits the field's height."""
        m = Method(self, ['tf', 'size', 'least'])
        c = m.c
        c.at('again')
        m.get('tf')
        self.getp(c, 'textHeight')
        m.get('tf')
        self.getp(c, 'height')
        c.int(6).subtract()
        c.ifle('done')
        m.get('size')
        m.get('least')
        c.ifle('done')
        m.get('size').int(2).subtract().convert_i()
        m.set('size')
        m.me('sizeFormat')
        m.get('size')
        self.setp(c, 'size')
        m.get('tf')
        m.me('sizeFormat')
        self.call(c, 'setTextFormat', 1)
        c.jump('again')
        c.at('done')
        c.returnvoid()
        m.finish(self.m_shrink)

    def korvex_set(self):
        m = Method(self, SET_PARAMS)
        for n in ('lines', 'n', 'i', 'groups'):
            m.local(n)
        c = m.c
        c.getlocal0().pushtrue()
        self.setp(c, 'visible')
        for slot, reg in (('tTitle', 'title'), ('tPosition', 'position'), ('tPath', 'path'),
                          ('tHelp', 'help'), ('tEmpty', 'no_matches')):
            m.me(slot)
            m.get(reg)
            self.setp(c, 'text')
        for slot, width, least in (('tTitle', 560, 0.6), ('tPath', RIGHT - LEFT, 0.6),
                                   ('tEmpty', RIGHT - LABEL_X, 0.7)):
            c.getlocal0()
            m.me(slot)
            c.int(width).num(least)
            self.call(c, 'fit', 3)
        c.getlocal0()
        m.me('tHelp')
        c.int(HELP_SIZE).int(14)
        self.call(c, 'shrink', 3)
        # The search field: none for null, an empty box with its caret for "".
        m.get('search').pushnull().ifstrictne('has_search')
        m.me('searchBox').pushfalse()
        self.setp(c, 'visible')
        c.jump('search_done').at('has_search')
        m.me('searchBox').pushtrue()
        self.setp(c, 'visible')
        m.me('tSearchLabel')
        m.get('search_label')
        self.setp(c, 'text')
        m.me('tSearch')
        m.get('search')
        self.setp(c, 'text')
        m.me('tSearch')
        c.int(LEFT + 14 + 10)
        m.me('tSearchLabel')
        self.getp(c, 'textWidth')
        c.add()
        self.setp(c, 'x')
        m.me('caret')
        m.me('tSearch')
        self.getp(c, 'x')
        m.me('tSearch')
        self.getp(c, 'textWidth')
        c.add().int(4).add()
        self.setp(c, 'x')
        c.at('search_done')
        # Rows.
        c.newarray(0)
        m.set('lines')
        m.get('rows').str('').ifeq('no_rows')
        m.get('rows').str('\n')
        c.callproperty(self.as3('split'), 1)
        m.set('lines')
        c.at('no_rows')
        m.get('lines')
        self.getp(c, 'length')
        m.set('n')
        m.get('n').int(ROWS).ifle('n_ok')
        c.int(ROWS)
        m.set('n')
        c.at('n_ok')
        c.int(0)
        m.set('i')
        c.jump('rows_test').at('rows_next')
        m.item('rowBoxes', 'i')
        m.get('i')
        m.get('n')
        c.lessthan()
        self.setp(c, 'visible')
        m.get('i')
        m.get('n').ifge('row_done')
        c.getlocal0()
        m.get('i')
        m.get('lines')
        m.get('i')
        c.getproperty(self.index).coerce_s()
        m.get('i')
        m.get('highlight')
        c.equals()
        self.call(c, 'row', 3)
        c.at('row_done')
        c.inclocal_i(m.reg['i'])
        c.at('rows_test')
        m.get('i')
        c.int(ROWS).iflt('rows_next')
        m.me('tEmpty')
        m.get('n').int(0).equals()
        self.setp(c, 'visible')
        # The highlight bar.
        m.get('highlight').int(0).iflt('no_bar')
        m.get('highlight')
        m.get('n').ifge('no_bar')
        m.me('bar').int(ROW_Y)
        m.get('highlight')
        c.int(ROW_H).multiply().add()
        self.setp(c, 'y')
        m.me('bar').pushtrue()
        self.setp(c, 'visible')
        c.jump('bar_done').at('no_bar')
        m.me('bar').pushfalse()
        self.setp(c, 'visible')
        c.at('bar_done')
        # Hints: one line per group.
        m.get('hints').str('\n')
        c.callproperty(self.as3('split'), 1)
        m.set('groups')
        c.int(0)
        m.set('i')
        c.jump('groups_test').at('groups_next')
        c.getlocal0()
        m.item('hintFields', 'i')
        m.get('i')
        m.get('groups')
        self.getp(c, 'length')
        c.iflt('has_group')
        c.str('')
        c.jump('group_ready')
        c.at('has_group')
        m.get('groups')
        m.get('i')
        c.getproperty(self.index).coerce_s()
        c.at('group_ready')
        self.call(c, 'hint_line', 2)
        c.inclocal_i(m.reg['i'])
        c.at('groups_test')
        m.get('i')
        c.int(HINT_GROUPS).iflt('groups_next')
        c.returnvoid()
        m.finish(self.m_set)

    def korvex_hide(self):
        m = Method(self, [])
        m.c.getlocal0().pushfalse()
        self.setp(m.c, 'visible')
        m.c.returnvoid()
        m.finish(self.m_hide)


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


def layout():
    """Where the movie draws what, and in which colours: for the tests that look at its
    pictures."""
    return {
        'stage': [WIDTH, HEIGHT], 'panel': [PANEL_X, PANEL_Y, PANEL_W, PANEL_H],
        'path': [LEFT, 86, RIGHT - LEFT, 30], 'title': [LEFT, 112, 560, 56],
        'position': [RIGHT - 200, 122, 200, 40], 'search': [LEFT, SEARCH_Y, RIGHT - LEFT, SEARCH_H],
        'rows': {'x': PANEL_X + 10, 'y': ROW_Y, 'height': ROW_H, 'count': ROWS, 'label_x': LABEL_X,
                 'right': RIGHT, 'switch': [RIGHT - 52, 52], 'marker_x': LABEL_X - 10},
        'empty': [LABEL_X, ROW_Y + 6, RIGHT - LABEL_X, 40], 'help': [LEFT, HELP_Y, RIGHT - LEFT, HELP_H],
        'hints': {'x': LEFT, 'y': HINTS_Y, 'height': HINT_H, 'width': RIGHT - LEFT, 'count': HINT_GROUPS},
        'colours': {'panel': PANEL, 'bar': BAR, 'accent': ACCENT, 'text': TEXT, 'white': WHITE,
                    'dim': DIM, 'locked': LOCKED, 'on': ON, 'off_edge': OFF_EDGE,
                    'marker': MARKER, 'experimental': EXPERIMENTAL, 'key_edge': KEY_EDGE,
                    'hint': HINT, 'hint_dim': HINT_DIM},
    }
