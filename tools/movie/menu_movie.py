"""The menu movie: a 1920 x 1080 stage, one frame, and the document class `KorvexMenu` whose
`korvex_set` draws the ten values of a menu view and whose `korvex_hide` takes it off.

korvex_set(title, search, position, rows, highlight, help, search_label, no_matches, path, hints)
  title         the top page's title, already in capitals
  search        the text field's text, or null when the page has none (then no field is drawn)
  position      "3 / 12"
  rows          up to ten lines "kind TAB label TAB right TAB marker TAB status TAB key"
  highlight     the highlighted line's place among them, -1 for none
  help          the help line
  search_label  the label before the text field
  no_matches    what an empty page shows
  path          "HOME > PLAYER"
  hints         up to three groups separated by line feeds, hints inside a group by tabs; a
                hint that begins with "~" is drawn dimmed
"""
import bytecode as abcmod
import swf

WIDTH, HEIGHT, FPS = 1920, 1080, 30
CLASS = 'KorvexMenu'
SET_PARAMS = ['title', 'search', 'position', 'rows', 'highlight', 'help',
              'search_label', 'no_matches', 'path', 'hints']
ROWS = 10

# Layout, in pixels.
PANEL_X, PANEL_Y, PANEL_W, PANEL_H = 72, 72, 780, 900
ROW_Y, ROW_H = 250, 50
TEXT = 0xF2F2F2
BACK = 0x10141C
ACCENT = 0x2F6FD0


class Builder:
    """Names shared by the class's methods."""

    def __init__(self):
        self.abc = abcmod.Abc()
        p = self.abc.pool
        self.p = p
        self.q = p.qname
        self.index = p.index_name()

    def display(self, name):
        return self.q(name, 'flash.display')

    def text(self, name):
        return self.q(name, 'flash.text')

    def as3(self, name):
        return self.q(name, abcmod.AS3_NS, abcmod.NAMESPACE)


def build_abc():
    b = Builder()
    a, q = b.abc, b.q
    String, int_, void = q('String'), q('int'), q('void')

    m_script = a.method('')
    m_cinit = a.method('')
    m_iinit = a.method('')
    m_field = a.method('field', [int_] * 6)
    m_set = a.method('korvex_set', [int_ if n == 'highlight' else String for n in SET_PARAMS], void)
    m_hide = a.method('korvex_hide', [], void)

    # Script: the scope chain down to Sprite, then the class.
    c = abcmod.Code(a.pool)
    c.getlocal0().pushscope().getscopeobject(0)
    chain = [q('Object'), q('EventDispatcher', 'flash.events'), b.display('DisplayObject'),
             b.display('InteractiveObject'), b.display('DisplayObjectContainer'),
             b.display('Sprite')]
    for n in chain:
        c.getlex(n).pushscope()
    c.getlex(b.display('Sprite')).newclass(0)
    for _ in chain:
        c.popscope()
    c.initproperty(q(CLASS)).returnvoid()
    a.body(m_script, c, 1, 1)

    c = abcmod.Code(a.pool)
    c.getlocal0().pushscope().returnvoid()
    a.body(m_cinit, c, 1, 8)

    # Constructor: background panel, highlight bar, text fields, callbacks.
    c = abcmod.Code(a.pool)
    c.getlocal0().pushscope().getlocal0().constructsuper(0)
    c.getlocal0().getproperty(q('graphics')).dup().dup()
    c.int(BACK).num(0.9).callpropvoid(q('beginFill'), 2)
    c.int(PANEL_X).int(PANEL_Y).int(PANEL_W).int(PANEL_H).callpropvoid(q('drawRect'), 4)
    c.callpropvoid(q('endFill'), 0)
    c.getlocal0().findpropstrict(b.display('Sprite')).constructprop(b.display('Sprite'), 0)
    c.setproperty(q('bar'))
    c.getlocal0().getproperty(q('bar')).getproperty(q('graphics')).dup().dup()
    c.int(ACCENT).num(1.0).callpropvoid(q('beginFill'), 2)
    c.int(PANEL_X + 8).int(0).int(PANEL_W - 16).int(ROW_H - 2).callpropvoid(q('drawRect'), 4)
    c.callpropvoid(q('endFill'), 0)
    c.getlocal0().getproperty(q('bar')).pushfalse().setproperty(q('visible'))
    c.getlocal0().getlocal0().getproperty(q('bar')).callpropvoid(q('addChild'), 1)
    fields = [('tTitle', (PANEL_X + 24, 110, 560, 56, 40, TEXT)),
              ('tPosition', (PANEL_X + 560, 124, 196, 40, 24, TEXT)),
              ('tPath', (PANEL_X + 24, 84, 700, 30, 20, TEXT)),
              ('tSearch', (PANEL_X + 24, 186, 700, 40, 26, TEXT)),
              ('tHelp', (PANEL_X + 24, 760, 730, 60, 22, TEXT)),
              ('tHints', (PANEL_X + 24, 840, 730, 120, 20, TEXT)),
              ('tRows', (PANEL_X + 24, ROW_Y, 730, ROW_H * ROWS, 26, TEXT))]
    for slot, args in fields:
        c.getlocal0().getlocal0()
        for v in args:
            c.int(v)
        c.callproperty(q('field'), 6).setproperty(q(slot))
    c.getlocal0().getproperty(q('tHelp')).pushtrue().setproperty(q('wordWrap'))
    c.getlocal0().getproperty(q('tHints')).pushtrue().setproperty(q('multiline'))
    c.getlocal0().getproperty(q('tRows')).pushtrue().setproperty(q('multiline'))
    c.getlocal0().pushfalse().setproperty(q('visible'))
    ei = q('ExternalInterface', 'flash.external')
    c.getlex(ei).getproperty(q('available')).iffalse('no_host')
    for name in ('korvex_set', 'korvex_hide'):
        c.getlex(ei).str(name).getlocal0().getproperty(q(name)).callpropvoid(q('addCallback'), 2)
    c.at('no_host').returnvoid()
    a.body(m_iinit, c, 1, 9)

    # field(x, y, width, height, size, colour): a text field added to the stage. Locals 7, 8.
    c = abcmod.Code(a.pool)
    c.getlocal0().pushscope()
    tf, fmt = b.text('TextField'), b.text('TextFormat')
    c.findpropstrict(tf).constructprop(tf, 0).setlocal(7)
    c.findpropstrict(fmt).str('_sans').getlocal(5).getlocal(6).constructprop(fmt, 3).setlocal(8)
    c.getlocal(7).getlocal(8).setproperty(q('defaultTextFormat'))
    c.getlocal(7).pushfalse().setproperty(q('selectable'))
    for reg, prop in ((1, 'x'), (2, 'y'), (3, 'width'), (4, 'height')):
        c.getlocal(7).getlocal(reg).setproperty(q(prop))
    c.getlocal0().getlocal(7).callpropvoid(q('addChild'), 1)
    c.getlocal(7).returnvalue()
    a.body(m_field, c, 9, 9)

    # korvex_set: registers 1..10 hold the values.
    r = {n: i + 1 for i, n in enumerate(SET_PARAMS)}
    c = abcmod.Code(a.pool)
    c.getlocal0().pushscope()
    c.getlocal0().pushtrue().setproperty(q('visible'))
    for slot, reg in (('tTitle', 'title'), ('tPosition', 'position'), ('tPath', 'path'),
                      ('tHelp', 'help'), ('tHints', 'hints'), ('tRows', 'rows')):
        c.getlocal0().getproperty(q(slot)).getlocal(r[reg]).setproperty(q('text'))
    c.getlocal(r['search']).pushnull().ifne('has_search')
    c.getlocal0().getproperty(q('tSearch')).str('').setproperty(q('text'))
    c.jump('search_done').at('has_search')
    c.getlocal0().getproperty(q('tSearch')).getlocal(r['search_label']).str(' ').add()
    c.getlocal(r['search']).add().setproperty(q('text'))
    c.at('search_done')
    c.getlocal(r['rows']).str('').ifne('rows_done')
    c.getlocal0().getproperty(q('tRows')).getlocal(r['no_matches']).setproperty(q('text'))
    c.at('rows_done')
    c.getlocal(r['highlight']).int(0).iflt('no_bar')
    c.getlocal0().getproperty(q('bar')).int(ROW_Y).getlocal(r['highlight']).int(ROW_H)
    c.multiply().add().setproperty(q('y'))
    c.getlocal0().getproperty(q('bar')).pushtrue().setproperty(q('visible'))
    c.returnvoid().at('no_bar')
    c.getlocal0().getproperty(q('bar')).pushfalse().setproperty(q('visible'))
    c.returnvoid()
    a.body(m_set, c, 11, 9)

    c = abcmod.Code(a.pool)
    c.getlocal0().pushscope().getlocal0().pushfalse().setproperty(q('visible')).returnvoid()
    a.body(m_hide, c, 1, 9)

    slots = ['bar', 'tTitle', 'tPosition', 'tPath', 'tSearch', 'tHelp', 'tHints', 'tRows']
    itraits = [(q(n), 'slot', 0) for n in slots]
    itraits += [(q('field'), 'method', m_field), (q('korvex_set'), 'method', m_set),
                (q('korvex_hide'), 'method', m_hide)]
    a.add_class(q(CLASS), b.display('Sprite'), a.pool.namespace(CLASS, abcmod.PROTECTED),
                m_iinit, m_cinit, itraits)
    return a.encode(m_script)


def build():
    tags = [swf.file_attributes_as3(), swf.background(0x000000),
            swf.do_abc('korvex_menu', build_abc()),
            swf.symbol_class([(0, CLASS)]), swf.show_frame(), swf.end()]
    return swf.movie(WIDTH, HEIGHT, FPS, tags)
