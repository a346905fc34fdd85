#!/usr/bin/env python3
"""Writes the test cases of the menu's upper-casing: every text of every string table with its
upper case as Python's str.upper() makes it (an independent implementation of full Unicode
upper-casing).

Usage: upper_cases.py [OUT]  (default: tests/framework/menu/upper_cases.txt)

One line per text: the language code, the key, the text and its upper case, joined by TAB;
backslash, TAB and LF in the texts are written as \\\\, \\t and \\n.
"""
import pathlib
import sys
import tomllib

root = pathlib.Path(__file__).resolve().parents[2]


def flatten(table, prefix=""):
    for key, value in table.items():
        if isinstance(value, dict):
            yield from flatten(value, prefix + key + ".")
        else:
            yield prefix + key, value


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "tests/framework/menu/upper_cases.txt"
    lines = []
    for path in sorted((root / "assets/strings").glob("*.toml")):
        with open(path, "rb") as f:
            table = tomllib.load(f)
        for key, text in flatten(table):
            lines.append("\t".join([path.stem, key, escape(text), escape(text.upper())]))
    out.write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
