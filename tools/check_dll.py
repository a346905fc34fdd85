#!/usr/bin/env python3
"""Checks the built korvex_neckties.dll: no DLL named in its import table, exactly the thirteen
exports, and KORVEX_LINK on its own page-aligned section holding the 4328-byte table with its
magic and layout version. Reads the PE file directly; prints what it found; exit 1 on a fault."""
import struct
import sys

EXPECTED = sorted([
    "korvex_input_hook", "korvex_early_init", "korvex_queue_action", "korvex_unload", "KORVEX_LINK",
    "KORVEX_GAME_TABLE", "memcpy", "memmove", "memset", "memcmp", "bcmp", "__CxxFrameHandler3", "_fltused",
])


def main(path):
    data = open(path, "rb").read()
    faults = []
    if data[:2] != b"MZ":
        print("not an MZ image")
        return 1
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        print("no PE header")
        return 1
    nsec = struct.unpack_from("<H", data, pe + 6)[0]
    optsize = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    if struct.unpack_from("<H", data, opt)[0] != 0x20B:
        faults.append("not a 64-bit image")
    ndirs = struct.unpack_from("<I", data, opt + 108)[0]
    dirs = [struct.unpack_from("<II", data, opt + 112 + 8 * i) for i in range(ndirs)]
    secs = []
    for i in range(nsec):
        off = opt + optsize + 40 * i
        name = data[off:off + 8].rstrip(b"\0").decode()
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, off + 8)
        secs.append((name, va, vsize, rawptr, rawsize))

    def file_off(rva):
        for name, va, vsize, rawptr, rawsize in secs:
            if va <= rva < va + max(vsize, rawsize):
                return rawptr + rva - va
        raise ValueError(hex(rva))

    def cstr(rva):
        o = file_off(rva)
        return data[o:data.index(b"\0", o)].decode()

    imp_rva, imp_size = dirs[1] if ndirs > 1 else (0, 0)
    names = []
    if imp_rva:
        o = file_off(imp_rva)
        while True:
            desc = struct.unpack_from("<IIIII", data, o)
            if desc == (0, 0, 0, 0, 0):
                break
            names.append(cstr(desc[3]))
            o += 20
    print("import directory:", "none" if not imp_rva else f"{imp_size} bytes", "DLLs named:", names or "none")
    if names:
        faults.append(f"imports from {names}")

    exp_rva = dirs[0][0]
    o = file_off(exp_rva)
    nnames, addr_rva, name_rva, ord_rva = struct.unpack_from("<IIII", data, o + 24)
    nfuncs = struct.unpack_from("<I", data, o + 20)[0]
    exports = {}
    for i in range(nnames):
        n = cstr(struct.unpack_from("<I", data, file_off(name_rva) + 4 * i)[0])
        ordinal = struct.unpack_from("<H", data, file_off(ord_rva) + 2 * i)[0]
        exports[n] = struct.unpack_from("<I", data, file_off(addr_rva) + 4 * ordinal)[0]
    # The address table may start with an empty ordinal (RVA 0); only filled entries export anything.
    filled = sum(1 for i in range(nfuncs) if struct.unpack_from("<I", data, file_off(addr_rva) + 4 * i)[0] != 0)
    print("exports:", " ".join(sorted(exports)))
    if sorted(exports) != EXPECTED or filled != len(EXPECTED):
        faults.append(f"exports differ: extra {sorted(set(exports) - set(EXPECTED))}, "
                      f"missing {sorted(set(EXPECTED) - set(exports))}, {filled} functions")

    link = exports.get("KORVEX_LINK")
    if link is not None:
        sec = [s for s in secs if s[1] <= link < s[1] + s[2]]
        name, va, vsize = sec[0][:3] if sec else ("?", 0, 0)
        body = data[file_off(link):file_off(link) + 16]
        magic, version = body[:8], struct.unpack_from("<I", body, 8)[0]
        print(f"KORVEX_LINK: rva {link:#x} in {name} (size {vsize:#x}), magic {magic!r}, version {version}")
        if link % 4096 != 0:
            faults.append("KORVEX_LINK is not on a 4096-byte boundary")
        if link != va or vsize < 4328 or vsize > 4328 + 4095 + 4096:
            faults.append("KORVEX_LINK does not have its own page-aligned section of 4328 bytes")
        if magic != b"KRVXLNK1" or version != 2:
            faults.append("KORVEX_LINK lacks magic or version")
    fltused = exports.get("_fltused")
    if fltused is not None and struct.unpack_from("<I", data, file_off(fltused))[0] != 0:
        faults.append("_fltused is not 0")
    for f in faults:
        print("FAULT:", f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
