#!/usr/bin/env python3
"""Writes the framework's upper-casing table as C++ source, from the Unicode Character Database.

Usage: upper_table.py UnicodeData.txt SpecialCasing.txt OUT.cpp

Full upper-casing: a character with an unconditional entry in SpecialCasing.txt (no condition
field) takes that entry's upper-case sequence (ß -> SS, ŉ -> ʼN, ᾳ -> ΑΙ); every other character
takes its simple upper-case mapping from UnicodeData.txt. The simple mappings are packed into
runs (first code point, count, stride 1 or 2, the same delta for every member), the sequences
into a short sorted list.
"""
import sys


def read_simple(path):
    simple = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 13 or not fields[12]:
                continue
            cp = int(fields[0], 16)
            simple[cp] = int(fields[12], 16)
    return simple


def read_special(path):
    special = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            # code; lower; title; upper; (condition;)
            if len(fields) > 4 and fields[4]:
                continue  # conditional (language or context): not part of plain upper-casing
            cp = int(fields[0], 16)
            upper = [int(x, 16) for x in fields[3].split()]
            if upper != [cp]:
                special[cp] = upper
    return special


def runs(simple, special):
    items = sorted((cp, up - cp) for cp, up in simple.items() if cp not in special and up != cp)
    out = []
    for cp, delta in items:
        if out:
            start, count, stride, d = out[-1]
            last = start + (count - 1) * stride
            if d == delta:
                if count == 1 and cp - start in (1, 2):
                    out[-1] = (start, 2, cp - start, d)
                    continue
                if count > 1 and cp == last + stride:
                    out[-1] = (start, count + 1, stride, d)
                    continue
        out.append((cp, 1, 1, delta))
    return out


def main():
    simple = read_simple(sys.argv[1])
    special = read_special(sys.argv[2])
    table = runs(simple, special)
    longest = max(len(v) for v in special.values())
    assert longest <= 3
    lines = [
        "// Generated at build time by tools/unicode/upper_table.py from the Unicode Character",
        "// Database (UnicodeData.txt, SpecialCasing.txt); edit the script instead.",
        '#include "framework/src/menu/upper_table.h"',
        "",
        "namespace korvex {",
        "",
        "constinit const UpperRun kUpperRuns[] = {",
    ]
    for start, count, stride, delta in table:
        lines.append(f"    {{0x{start:X}, {count}, {stride}, {delta}}},")
    lines += ["};", f"constinit const std::size_t kUpperRunCount = {len(table)};", "",
              "constinit const UpperSequence kUpperSequences[] = {"]
    for cp in sorted(special):
        seq = special[cp] + [0] * (3 - len(special[cp]))
        lines.append(f"    {{0x{cp:X}, {{0x{seq[0]:X}, 0x{seq[1]:X}, 0x{seq[2]:X}}}}},")
    lines += ["};", f"constinit const std::size_t kUpperSequenceCount = {len(special)};", "",
              "}  // namespace korvex", ""]
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
