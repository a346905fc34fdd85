#!/usr/bin/env python3
"""Instructions per call from a callgrind profile of a benchmark: callgrind_count.py FILE NAME
CALLER TARGET[,TARGET...] prints "NAME <instructions per call>", the inclusive instruction count
of the targets as called from CALLER (the benchmark function), divided by how often CALLER
called the first target. Counts do not move with the machine's load, unlike times."""
import subprocess
import sys


def main():
    path, name, caller, targets = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].split(",")
    text = subprocess.run(["callgrind_annotate", "--tree=caller", "--inclusive=yes", path], capture_output=True,
                          text=True, check=True).stdout.split("\n")
    total = 0
    calls = None
    for target in targets:
        for i, line in enumerate(text):
            if "*  " not in line or target not in line.split("*  ", 1)[1].split("(")[0]:
                continue
            j = i - 1
            while j >= 0 and "<" in text[j]:
                if caller in text[j]:
                    cost = int(text[j].split("(")[0].replace(",", "").strip())
                    count = int(text[j].rsplit("(", 1)[1].split("x)")[0].replace(",", ""))
                    total += cost
                    if calls is None:
                        calls = count
                j -= 1
            break
    if calls:
        print(f"{name} {total / calls:.0f}")


if __name__ == "__main__":
    main()
