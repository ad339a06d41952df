#!/usr/bin/env python3
"""Where a translation unit's compile time goes, from clang's -ftime-trace
JSON, without a trace viewer.

Usage: bench/time_trace.py TRACE.json [ROWS (25)]

Prints, in seconds:
  - the phases (frontend, backend, ...) as clang totals them;
  - each header as the engine's files include it (inclusive: what dropping
    that include would save, if nothing else pulled the header in), and the
    standard headers grouped by the engine header or source that first
    includes them;
  - template instantiations and code generation, by template or function
    name with its arguments cut off (self time: time in nested events is
    charged to them), with counts: many cheap instantiations of one
    template show here as one line.
"""
import json
import re
import sys
from collections import defaultdict


def strip_args(name):
    # `std::vector<zarnel::TokenTree>::push_back` -> `std::vector<>::push_back`
    out, depth = [], 0
    for ch in name:
        if ch == "<":
            if depth == 0:
                out.append("<>")
            depth += 1
        elif ch == ">" and depth:
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return re.sub(r"\(.*", "", "".join(out).replace("(anonymous namespace)", "{anon}"))


def main():
    path = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    with open(path) as f:
        events = json.load(f)["traceEvents"]
    totals = {}
    spans = []  # complete events: start, end, name, detail
    for e in events:
        name = e.get("name", "")
        if name.startswith("Total "):
            totals[name[6:]] = e.get("dur", 0) / 1e6
        elif e.get("ph") == "X" and "dur" in e:
            spans.append((e["ts"] / 1e6, (e["ts"] + e["dur"]) / 1e6, name, e.get("args", {}).get("detail", "")))
    # Longest first at equal starts, so parents come before their children.
    spans.sort(key=lambda s: (s[0], -s[1]))

    self_time = defaultdict(float)
    counts = defaultdict(int)
    headers = defaultdict(float)  # file included from an engine file
    std_by_owner = defaultdict(float)
    stack = []  # [end, name, detail, child time]

    def is_engine(file):
        return "/core/" in file or "/src/" in file or "/tools/" in file

    def pop():
        end, name, detail, children, start = stack.pop()
        key = (name, strip_args(detail) if name != "Source" else detail)
        self_time[key] += (end - start) - children
        counts[key] += 1
        if stack:
            stack[-1][3] += end - start
        if name == "Source":
            owner = next((s[2] for s in reversed(stack) if s[1] == "Source"), None)
            if owner is not None and is_engine(owner):
                headers[detail] += (end - start)
                if not is_engine(detail):
                    std_by_owner[owner] += (end - start)

    for start, end, name, detail in spans:
        while stack and stack[-1][0] <= start:
            pop()
        stack.append([end, name, detail, 0, start])
    while stack:
        pop()

    print("== phases (s)")
    for name in ("ExecuteCompiler", "Frontend", "Source", "ParseClass", "InstantiateClass",
                 "InstantiateFunction", "PerformPendingInstantiations", "CodeGen Function",
                 "Backend", "OptFunction", "CodeGenPasses"):
        if name in totals:
            print("%8.3f  %s" % (totals[name], name))

    def top(title, items):
        print("== " + title)
        for value, label in sorted(items, reverse=True)[:rows]:
            print("%8.3f  %s" % (value, label))

    top("headers included by engine files, inclusive (s)",
        [(t, "%s" % short(f)) for f, t in headers.items()])
    top("standard headers, by the engine file that first includes them (s)",
        [(t, short(f)) for f, t in std_by_owner.items()])
    for kind in ("InstantiateClass", "InstantiateFunction", "ParseClass", "CodeGen Function",
                 "OptFunction"):
        top("%s, self time (s) and count" % kind,
            [(t, "%5d  %s" % (counts[k], k[1])) for k, t in self_time.items() if k[0] == kind])


def short(file):
    for mark in ("/core/", "/src/", "/tools/", "/include/c++/"):
        at = file.find(mark)
        if at >= 0:
            return file[at + 1:] if mark != "/include/c++/" else "<" + file[at + len(mark):].split("/", 1)[-1] + ">"
    return file


if __name__ == "__main__":
    main()
