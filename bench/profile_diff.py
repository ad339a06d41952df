#!/usr/bin/env python3
"""Per-derive inclusive instructions by function: the difference between the
two callgrind profiles bench/profile.sh writes, divided by the derives.

  bench/profile_diff.py DERIVES [PROFILE (build/bench/profile.out)] [TOP (30)]
"""
import os
import re
import subprocess
import sys


def inclusive(path):
    out = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
                         capture_output=True, text=True, check=True).stdout
    table = {}
    for line in out.splitlines():
        # "  IR (PCT)  FILE:FUNCTION [OBJECT]", FILE being ??? or a path
        m = re.match(r"\s*([\d,]+) \([^)]*\)\s+(?:\?\?\?|\S*?\.\w+):(.*) \[", line)
        if m:
            name = m.group(2).replace("(anonymous namespace)", "{anon}")
            name = re.sub(r"\(.*", "", name)
            table[name] = table.get(name, 0) + int(m.group(1).replace(",", ""))
    return table


def main():
    derives = int(sys.argv[1])
    path = sys.argv[2] if len(sys.argv) > 2 else "build/bench/profile.out"
    top = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    run, base = inclusive(path), inclusive(path + ".base")
    rows = sorted(((v - base.get(k, 0)) / derives, k) for k, v in run.items())
    for per, name in reversed(rows[-top:]):
        print("%9.0f  %s" % (per, name))


if __name__ == "__main__":
    main()
