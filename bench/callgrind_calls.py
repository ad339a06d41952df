#!/usr/bin/env python3
"""Calls of the functions whose names match the regular expression PATTERN,
counted in a callgrind profile (callgrind records every call). Prints one
number.

Usage: bench/callgrind_calls.py CALLGRIND_OUT PATTERN
"""
import re
import sys


def main():
    path, pattern = sys.argv[1], re.compile(sys.argv[2])
    names = {}
    callee = None
    total = 0
    ref = re.compile(r"^c?fn=\((\d+)\)(?: (.*))?$")
    with open(path, errors="replace") as f:
        for line in f:
            m = ref.match(line)
            if m:
                if m.group(2) is not None:
                    names[m.group(1)] = m.group(2)
                callee = names.get(m.group(1)) if line.startswith("cfn=") else None
                continue
            if line.startswith("calls=") and callee is not None and pattern.search(callee):
                total += int(line[6:].split()[0])
    print(total)


if __name__ == "__main__":
    main()
