"""Helpers for writing a movie's document class in ActionScript 3 bytecode: method bodies with
named registers, the names of the player's classes, and the drawing calls the menu uses."""
import bytecode as asm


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


class ClassWriter:
    """Writes one document class, a Sprite, into an ABC file. Subclasses add the methods."""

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
        c.initproperty(q(self.name)).returnvoid()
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
