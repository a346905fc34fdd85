"""ActionScript 3 bytecode (ABC 46.16) writer: constant pool, an assembler with labels and a
stack and scope analysis, classes and one script.

The players verify every method body before running it: the declared operand stack and scope
depths must cover every path, registers must stay below the local count, and a backward branch
must land on a `label` instruction. The assembler computes the depths itself and puts a `label`
at every branch target, so a body written here is either accepted or refused by `assemble`
before it is ever written out.
"""
import struct

# Namespace kinds.
PACKAGE, PACKAGE_INTERNAL, PROTECTED, NAMESPACE, PRIVATE = 0x16, 0x17, 0x18, 0x08, 0x05
# Multiname kinds.
QNAME, MULTINAME_L = 0x07, 0x1B
# Trait kinds.
TRAIT_SLOT, TRAIT_METHOD = 0, 1
TRAIT_CLASS = 4
# Instance flags: sealed, with a protected namespace (what compilers write).
CLASS_SEALED, CLASS_PROTECTED_NS = 0x01, 0x08
AS3_NS = 'http://adobe.com/AS3/2006/builtin'


def u30(v):
    """Variable-length u30/u32/s32 (an s32 as its 32-bit two's complement)."""
    v &= 0xFFFFFFFF
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def s24(v):
    if not -(1 << 23) <= v < (1 << 23):
        raise ValueError('branch offset out of range: %d' % v)
    return struct.pack('<i', v)[:3]


class Pool:
    """The constant pool. Every entry is added once; index 0 stays reserved in every table."""

    def __init__(self):
        self.ints, self.doubles, self.strings = [], [], []
        self.namespaces, self.ns_sets, self.multinames = [], [], []
        self._index = {}

    def _add(self, table, key, value):
        k = (id(table), key)
        if k not in self._index:
            table.append(value)
            self._index[k] = len(table)
        return self._index[k]

    def int(self, v):
        return self._add(self.ints, v, v)

    def double(self, v):
        return self._add(self.doubles, repr(float(v)), float(v))

    def string(self, s):
        return self._add(self.strings, s, s)

    def namespace(self, name, kind=PACKAGE):
        return self._add(self.namespaces, (kind, name), (kind, self.string(name)))

    def ns_set(self, *namespaces):
        return self._add(self.ns_sets, namespaces, namespaces)

    def qname(self, name, package='', kind=PACKAGE):
        ns = self.namespace(package, kind)
        return self._add(self.multinames, ('q', ns, name), (QNAME, ns, self.string(name)))

    def index_name(self):
        """The runtime name `obj[expr]` (public namespace), taking its name from the stack."""
        ns_set = self.ns_set(self.namespace(''))
        return self._add(self.multinames, ('l', ns_set), (MULTINAME_L, ns_set))

    def runtime_names(self):
        return {i + 1 for i, m in enumerate(self.multinames) if m[0] == MULTINAME_L}

    def encode(self):
        out = bytearray()

        def count(table):
            out.extend(u30(len(table) + 1 if table else 0))
        count(self.ints)
        for v in self.ints:
            out.extend(u30(v))
        out.extend(u30(0))  # no unsigned integers
        count(self.doubles)
        for v in self.doubles:
            out.extend(struct.pack('<d', v))
        count(self.strings)
        for s in self.strings:
            b = s.encode('utf-8')
            out.extend(u30(len(b)) + b)
        count(self.namespaces)
        for kind, name in self.namespaces:
            out.append(kind)
            out.extend(u30(name))
        count(self.ns_sets)
        for members in self.ns_sets:
            out.extend(u30(len(members)))
            for n in members:
                out.extend(u30(n))
        count(self.multinames)
        for m in self.multinames:
            out.append(m[0])
            for x in m[1:]:
                out.extend(u30(x))
        return bytes(out)


# name: (opcode, operand kinds, stack effect). Operand kinds: 'u' u30, 'b' signed byte,
# 'L' branch label. A callable effect takes the operands.
OPS = {
    'label': (0x09, '', 0),
    'jump': (0x10, 'L', 0),
    'iftrue': (0x11, 'L', -1), 'iffalse': (0x12, 'L', -1),
    'ifeq': (0x13, 'L', -2), 'ifne': (0x14, 'L', -2),
    'iflt': (0x15, 'L', -2), 'ifle': (0x16, 'L', -2),
    'ifgt': (0x17, 'L', -2), 'ifge': (0x18, 'L', -2),
    'ifstricteq': (0x19, 'L', -2), 'ifstrictne': (0x1A, 'L', -2),
    'popscope': (0x1D, '', 0),
    'pushnull': (0x20, '', 1), 'pushundefined': (0x21, '', 1),
    'pushbyte': (0x24, 'b', 1), 'pushshort': (0x25, 'u', 1),
    'pushtrue': (0x26, '', 1), 'pushfalse': (0x27, '', 1),
    'pop': (0x29, '', -1), 'dup': (0x2A, '', 1), 'swap': (0x2B, '', 0),
    'pushstring': (0x2C, 'u', 1), 'pushint': (0x2D, 'u', 1),
    'pushdouble': (0x2F, 'u', 1), 'pushscope': (0x30, '', -1),
    'returnvoid': (0x47, '', 0), 'returnvalue': (0x48, '', -1),
    'constructsuper': (0x49, 'u', lambda n: -(n + 1)),
    'constructprop': (0x4A, 'uu', lambda m, n: -n),
    'callproperty': (0x46, 'uu', lambda m, n: -n),
    'callpropvoid': (0x4F, 'uu', lambda m, n: -(n + 1)),
    'newarray': (0x56, 'u', lambda n: 1 - n),
    'newclass': (0x58, 'u', 0),
    'findpropstrict': (0x5D, 'u', 1), 'getlex': (0x60, 'u', 1),
    'setproperty': (0x61, 'u', -2), 'getlocal': (0x62, 'u', 1),
    'setlocal': (0x63, 'u', -1), 'getscopeobject': (0x65, 'u', 1),
    'getproperty': (0x66, 'u', 0), 'initproperty': (0x68, 'u', -2),
    'convert_i': (0x73, '', 0), 'convert_d': (0x75, '', 0),
    'coerce_s': (0x85, '', 0),
    'negate': (0x90, '', 0), 'increment_i': (0xC0, '', 0),
    'not': (0x96, '', 0),
    'add': (0xA0, '', -1), 'subtract': (0xA1, '', -1),
    'multiply': (0xA2, '', -1), 'divide': (0xA3, '', -1),
    'equals': (0xAB, '', -1), 'lessthan': (0xAD, '', -1),
    'inclocal_i': (0xC2, 'u', 0),
    'getlocal0': (0xD0, '', 1),
}
# getproperty/setproperty with a runtime name pop that name too.
RUNTIME_NAME_EXTRA = {'getproperty': -1, 'setproperty': -1}
TERMINAL = {'returnvoid', 'returnvalue', 'jump'}


class Code:
    """One method body, written instruction by instruction: `code.getlocal0().pushscope()`."""

    def __init__(self, pool):
        self.pool = pool
        self.ins = []
        self.labels = {}
        self._fresh = 0

    def __getattr__(self, name):
        if name not in OPS:
            raise AttributeError(name)

        def emit(*operands):
            if len(operands) != len(OPS[name][1]):
                raise TypeError('%s takes %d operand(s)' % (name, len(OPS[name][1])))
            self.ins.append((name, operands))
            return self
        return emit

    def new_label(self, hint='l'):
        self._fresh += 1
        return '%s%d' % (hint, self._fresh)

    def at(self, label):
        """Places `label` here; a `label` instruction marks it so that backward branches verify."""
        if label in self.labels:
            raise ValueError('label placed twice: ' + label)
        self.labels[label] = len(self.ins)
        self.ins.append(('label', ()))
        return self

    # Constants.
    def int(self, v):
        if -128 <= v < 128:
            return self.pushbyte(v)
        if -32768 <= v < 32768:
            return self.pushshort(v & 0xFFFF)
        return self.pushint(self.pool.int(v))

    def str(self, text):
        return self.pushstring(self.pool.string(text))

    def num(self, v):
        return self.pushdouble(self.pool.double(v))

    def _size(self, name, operands):
        n = 1
        for kind, a in zip(OPS[name][1], operands):
            n += 3 if kind == 'L' else 1 if kind == 'b' else len(u30(a))
        return n

    def assemble(self):
        places, p = [], 0
        for name, operands in self.ins:
            places.append(p)
            p += self._size(name, operands)
        out = bytearray()
        for i, (name, operands) in enumerate(self.ins):
            op, kinds, _ = OPS[name]
            out.append(op)
            for kind, a in zip(kinds, operands):
                if kind == 'L':
                    if a not in self.labels:
                        raise ValueError('branch to a label never placed: ' + a)
                    out.extend(s24(places[self.labels[a]] - (places[i] + 4)))
                elif kind == 'b':
                    out.append(a & 0xFF)
                else:
                    out.extend(u30(a))
        return bytes(out)

    def limits(self):
        """(max_stack, max_scope) over every path; refuses a body whose depths disagree where
        paths meet, that pops what is not there, or that runs off its end."""
        runtime = self.pool.runtime_names()
        seen, work, max_stack, max_scope = {}, [(0, 0, 0)], 0, 0
        while work:
            i, stack, scope = work.pop()
            if i >= len(self.ins):
                raise ValueError('the body runs off its end')
            if i in seen:
                if seen[i] != (stack, scope):
                    raise ValueError('stack or scope depth differs where paths meet, at %d (%s): %s against %s'
                                     % (i, self._where(i), seen[i], (stack, scope)))
                continue
            seen[i] = (stack, scope)
            name, operands = self.ins[i]
            effect = OPS[name][2]
            stack += effect(*operands) if callable(effect) else effect
            if name in RUNTIME_NAME_EXTRA and operands[0] in runtime:
                stack += RUNTIME_NAME_EXTRA[name]
            scope += {'pushscope': 1, 'popscope': -1}.get(name, 0)
            if stack < 0 or scope < 0:
                raise ValueError('stack or scope underflow at %d (%s)' % (i, name))
            max_stack, max_scope = max(max_stack, stack), max(max_scope, scope)
            if 'L' in OPS[name][1]:
                work.append((self.labels[operands[0]], stack, scope))
            if name not in TERMINAL:
                work.append((i + 1, stack, scope))
        return max(max_stack, 1), max_scope

    def _where(self, i):
        names = [k for k, v in self.labels.items() if v == i]
        return names[0] if names else self.ins[i][0]

    def max_register(self):
        regs = [0]
        for name, operands in self.ins:
            if name in ('getlocal', 'setlocal', 'inclocal_i'):
                regs.append(operands[0])
        return max(regs)


class Abc:
    """One ABC file: methods with bodies, classes, and one script that defines the classes."""

    def __init__(self):
        self.pool = Pool()
        self.methods = []  # (name, param types, return type)
        self.bodies = []   # (method, code, local count, initial scope depth)
        self.classes = []

    def method(self, name, params=(), returns=0):
        self.methods.append((self.pool.string(name), list(params), returns))
        return len(self.methods) - 1

    def body(self, method, code, locals_count, init_scope):
        if code.max_register() >= locals_count:
            raise ValueError('register %d used with %d locals' % (code.max_register(), locals_count))
        self.bodies.append((method, code, locals_count, init_scope))

    def add_class(self, name, super_name, protected_ns, iinit, cinit, itraits):
        """itraits: (name, 'slot', type) or (name, 'method', method index)."""
        self.classes.append(dict(name=name, super=super_name, protns=protected_ns,
                                 iinit=iinit, cinit=cinit, itraits=itraits))
        return len(self.classes) - 1

    @staticmethod
    def _traits(traits):
        out = bytearray(u30(len(traits)))
        slot = 0
        for name, kind, value in traits:
            out.extend(u30(name))
            if kind == 'slot':
                slot += 1
                out.append(TRAIT_SLOT)
                out.extend(u30(slot) + u30(value) + u30(0))  # slot id, type, no default
            elif kind == 'method':
                out.append(TRAIT_METHOD)
                out.extend(u30(0) + u30(value))  # no disp id, method
            elif kind == 'class':
                slot += 1
                out.append(TRAIT_CLASS)
                out.extend(u30(slot) + u30(value))
            else:
                raise ValueError(kind)
        return bytes(out)

    def encode(self, script_init, short_stack=None):
        """The file. `short_stack` names a method whose declared stack is written one short of
        what it needs: a movie that every player must refuse, for tests of the tests."""
        bodies = bytearray(u30(len(self.bodies)))
        for method, code, locals_count, init_scope in self.bodies:
            bc = code.assemble()
            try:
                max_stack, max_scope = code.limits()
            except ValueError as e:
                name = self.pool.strings[self.methods[method][0] - 1]
                raise ValueError('method %r: %s' % (name, e)) from None
            if method == short_stack:
                max_stack -= 1
            bodies.extend(u30(method) + u30(max_stack) + u30(locals_count) + u30(init_scope)
                          + u30(init_scope + max_scope) + u30(len(bc)) + bc)
            bodies.extend(u30(0) + u30(0))  # no exception handlers, no activation traits
        out = bytearray(struct.pack('<HH', 16, 46))
        out.extend(self.pool.encode())
        out.extend(u30(len(self.methods)))
        for name, params, returns in self.methods:
            out.extend(u30(len(params)) + u30(returns))
            for t in params:
                out.extend(u30(t))
            out.extend(u30(name))
            out.append(0)  # no optional parameters, no rest
        out.extend(u30(0))  # no metadata
        out.extend(u30(len(self.classes)))
        for c in self.classes:
            out.extend(u30(c['name']) + u30(c['super']))
            out.append(CLASS_SEALED | CLASS_PROTECTED_NS)
            out.extend(u30(c['protns']))
            out.extend(u30(0))  # no interfaces
            out.extend(u30(c['iinit']) + self._traits(c['itraits']))
        for c in self.classes:
            out.extend(u30(c['cinit']) + self._traits([]))
        out.extend(u30(1))  # one script, defining every class
        out.extend(u30(script_init)
                   + self._traits([(c['name'], 'class', i) for i, c in enumerate(self.classes)]))
        out.extend(bodies)
        return bytes(out)
