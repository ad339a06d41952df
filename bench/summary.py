#!/usr/bin/env python3
"""The summary table of bench/run.sh: every figure from one run, as a ratio
against the baseline measured in the same run, beside its target.

Usage: bench/summary.py WORK
Reads what run.sh left in WORK: engine.txt (bench-engine's report),
growth_instructions.tsv (growth_instructions.sh),
synparse.txt (the syn-parse baseline), and when the compile benchmarks ran:
compile/times.tsv (compile/measure.sh), cold/cold.tsv (coldbuild.sh),
compile_cpu/engine_compile.tsv (engine_compile.sh),
bridge/bridge.tsv (bridge.sh), instructions/instructions.tsv
(rustc_instructions.sh), machine-engine.txt and machine-rustc.txt.
"""
import csv
import os
import re
import statistics
import sys
from collections import defaultdict

rows = []  # metric, zarnel, baseline, ratio, target, verdict


def row(metric, value, base, ratio, target, verdict):
    rows.append((metric, value, base, ratio, target, verdict))


def check(ratio, limit):
    if ratio is None:
        return "n/a"
    return "pass" if ratio <= limit else "FAIL"


def fmt_ns(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.0f ns" % ns


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def engine_rows(work):
    text = read(os.path.join(work, "engine.txt")) or ""
    syn = {}
    for line in (read(os.path.join(work, "synparse.txt")) or "").splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 6 and cells[4] == "parse_str":
            syn[cells[0]] = float(cells[5].split()[0])
    corpora = {}
    for line in text.splitlines():
        p = line.split()
        if p[:1] == ["CORPUS"]:
            corpora[p[1]] = dict(decls=int(p[2]), ns=float(p[3]), mbs=float(p[4]),
                                 allocs=float(p[5]), bytes=float(p[6]),
                                 peak=float(p[7]), peakmax=float(p[8]), failed=int(p[9]))
    for name in ("small", "many", "wide", "deep"):
        c = corpora.get(name)
        if not c:
            continue
        typical = name in ("small", "many")
        base = syn.get(name)
        ratio = c["ns"] / base if base else None
        note = "" if not c["failed"] else " (%d failed)" % c["failed"]
        row("engine, whole path per decl, %s%s" % (name, note),
            "%s, %.1f MB/s" % (fmt_ns(c["ns"]), c["mbs"]),
            "syn parse_str %s" % fmt_ns(base) if base else "-",
            "%.3fx" % ratio if ratio else "-",
            "<= 0.1x" if typical else "(info)",
            check(ratio, 0.1) if typical else "-")
    for name in ("small", "many", "wide", "deep"):
        c = corpora.get(name)
        if c:
            row("engine, allocations / alloc KB / peak KB (mean, max) per expansion, %s" % name,
                "%.0f / %.1f / %.1f, %.1f" % (c["allocs"], c["bytes"] / 1024, c["peak"] / 1024,
                                              c["peakmax"] / 1024),
                "-", "-", "(info)", "-")
    for line in text.splitlines():
        p = line.split()
        if p[:1] == ["LEX"] and p[1] in ("small", "many"):
            lt, lf, nl, sb = map(float, p[2:6])
            row("lexer MB/s (lex_text; lex_file), %s" % p[1], "%.1f; %.1f" % (lt, lf),
                "sum bytes %.0f, count newlines %.0f" % (sb, nl),
                "%.4fx" % (lt / sb) if sb else "-", "(floor)", "-")
    for line in text.splitlines():
        p = line.split()
        if p[:1] == ["GROWTH"]:
            kind, small, large, a, b, ratio, limit = p[1], p[2], p[3], *map(float, p[4:])
            row("growth, %s %s -> %s" % (kind, small, large), fmt_ns(b), fmt_ns(a),
                "%.2fx" % ratio, "<= %.2fx" % limit, check(ratio, limit))
        elif "not measured:" in line and line.startswith("  "):
            row("growth, " + line.split()[0], "not measured", "-", "-", "-", "FAIL")


def per_run(table, kind, a, b, f):
    """Median over runs of f(a_run, b_run) for runs present in both."""
    ta, tb = table.get((kind, a)), table.get((kind, b))
    if not ta or not tb:
        return None
    vals = [f(ta[r], tb[r]) for r in ta if r in tb]
    return statistics.median(vals) if vals else None


def compile_rows(work):
    path = os.path.join(work, "compile", "times.tsv")
    if not os.path.exists(path):
        return
    t = defaultdict(dict)
    with open(path) as f:
        for r in csv.DictReader(f, delimiter="\t"):
            t[r["kind"], r["crate"]][r["run"]] = int(r["ms"]) / 1000
    n = 2000
    hw, wn, sn, zn = ("%s-%d" % (v, n) for v in ("handwritten", "walknoop", "synnoop", "zarnel"))
    med = lambda k, c: statistics.median(t[k, c].values()) if (k, c) in t else None
    # Extra macro-expansion time per derived type over the handwritten crate.
    def per_type(c):
        return per_run(t, "expand", c, hw, lambda x, y: (x - y) / n * 1e6)
    z, w, s = per_type(zn), per_type(wn), per_type(sn)
    rz_w = per_run_ratio(t, zn, wn, hw)
    rz_s = per_run_ratio(t, zn, sn, hw)
    if z is not None:
        row("rustc expand per type, N=2000 (over handwritten)", "%.0f us" % z,
            "walknoop %.0f us" % w if w is not None else "-",
            "%.2fx" % rz_w if rz_w is not None else "-", "<= 2x", check(rz_w, 2.0))
        row("rustc expand per type, N=2000 (over handwritten)", "%.0f us" % z,
            "synnoop %.0f us" % s if s is not None else "-",
            "%.2fx" % rz_s if rz_s is not None else "-", "<= 0.5x", check(rz_s, 0.5))
    # Peers, when measured (PEERS=1 bench/run.sh --rustc): the fastest one's
    # in-compiler cost per type.
    peers = {}
    for peer in ("errderive", "derivemore", "snafu"):
        c = "%s-%d" % (peer, n)
        if ("expand", c) in t:
            peers[peer] = (per_type(c), per_run_ratio(t, zn, c, hw))
    if z is not None and peers:
        name, (cost, ratio) = min(peers.items(), key=lambda kv: kv[1][0])
        row("rustc expand per type, N=2000 (over handwritten)", "%.0f us" % z,
            "fastest peer %s %.0f us" % (name, cost),
            "%.2fx" % ratio if ratio is not None else "-", "<= 0.3x", check(ratio, 0.3))
    # The derive's output is parsed inside macro expansion, while the crates
    # with the impls written out parse them before it: parse + expand (from
    # the last run's -Z time-passes logs) compares like with like.
    pe = {}
    for c in (hw, wn, sn, zn):
        log = read(os.path.join(work, "compile", c, "expand.log")) or ""
        got = {}
        for line in log.splitlines():
            p = line.split()
            if len(p) > 2 and p[0] == "time:" and p[-1] in ("parse_crate", "macro_expand_crate"):
                got[p[-1]] = float(p[1].rstrip(";"))
        if len(got) == 2:
            pe[c] = got["parse_crate"] + got["macro_expand_crate"]
    if len(pe) == 4 and pe[wn] > pe[hw]:
        extra = lambda c: (pe[c] - pe[hw]) / n * 1e6
        row("rustc parse + expand per type, N=2000, last run (over handwritten)",
            "%.0f us" % extra(zn), "walknoop %.0f us, synnoop %.0f us" % (extra(wn), extra(sn)),
            "%.2fx; %.2fx" % (extra(zn) / extra(wn), extra(zn) / extra(sn)), "(info)", "-")
    warm = per_run(t, "warm", zn, hw, lambda x, y: x / y)
    if warm is not None:
        row("warm rebuild, N=2000", "%.2f s" % med("warm", zn),
            "handwritten %.2f s" % med("warm", hw), "%.3fx" % warm, "<= 1.15x", check(warm, 1.15))
    sw = per_run(t, "warm", sn, hw, lambda x, y: x / y)
    if sw is not None:
        row("warm rebuild, N=2000 (baseline: synnoop)", "%.2f s" % med("warm", sn),
            "handwritten %.2f s" % med("warm", hw), "%.3fx" % sw, "(info)", "-")


def per_run_ratio(t, a, b, floor):
    """Median over runs of (a - floor) / (b - floor), expansion times."""
    ta, tb, tf = t.get(("expand", a)), t.get(("expand", b)), t.get(("expand", floor))
    if not ta or not tb or not tf:
        return None
    vals = []
    for r in ta:
        if r in tb and r in tf and tb[r] - tf[r] > 0:
            vals.append((ta[r] - tf[r]) / (tb[r] - tf[r]))
    return statistics.median(vals) if vals else None


PEER_NAMES = {"derivemore": "derive_more 0.99", "snafu": "snafu 0.7", "errderive": "err-derive 0.3"}
# The cold targets by core count (coldbuild.sh's "2", or the machine's
# count): zarnel's time until the user crate starts against the fastest
# peer's; with syn already in the graph, against the graph alone (many
# cores) and against the fastest peer's in the same graph (2 cores).
def cold_target(cores):
    return 0.75 if cores == "2" else 0.6


def syn_added_target(cores):
    return None if cores == "2" else 1.03


def syn_peer_target(cores):
    return 1.0 if cores == "2" else None


def cold_rows(work):
    """Time until the user crate starts, cold: zarnel against each peer and
    against the fastest (the target), per core count; and with syn already
    in the graph, what each adds to the graph's own time."""
    path = os.path.join(work, "cold", "cold.tsv")
    if not os.path.exists(path):
        return
    t = defaultdict(dict)
    with open(path) as f:
        for r in csv.DictReader(f, delimiter="\t"):
            t[r["cores"], r["crate"]][r["run"]] = int(r["start_ms"]) / 1000

    def ratio(a, b):
        vals = [a[r] / b[r] for r in a if r in b and b[r] > 0]
        return statistics.median(vals) if vals else None

    for cores in sorted({c for c, _ in t}, key=int, reverse=True):
        z = t.get((cores, "zarnel"))
        if not z:
            continue
        peers = {p: t[cores, p] for p in PEER_NAMES if (cores, p) in t}
        for p, times in peers.items():
            q = ratio(z, times)
            row("cold, time until the user crate starts, %s cores" % cores, "%.2f s" % statistics.median(z.values()),
                "%s %.2f s" % (PEER_NAMES[p], statistics.median(times.values())), "%.2fx" % q, "(info)", "-")
        target = cold_target(cores)
        if peers:
            fastest = min(peers, key=lambda p: statistics.median(peers[p].values()))
            q = ratio(z, peers[fastest])
            row("cold, time until the user crate starts, %s cores, against the fastest peer" % cores,
                "%.2f s" % statistics.median(z.values()),
                "%s %.2f s" % (PEER_NAMES[fastest], statistics.median(peers[fastest].values())),
                "%.2fx" % q, "<= %.2fx" % target if target else "(info)", check(q, target) if target else "-")
        graph = t.get((cores, "synonly"))
        if not graph:
            continue
        added_limit = syn_added_target(cores)
        for variant in ["zarnel"] + list(PEER_NAMES):
            times = t.get((cores, variant + "_syn"))
            if not times:
                continue
            q = ratio(times, graph)
            added = statistics.median([times[r] - graph[r] for r in times if r in graph])
            limit = added_limit if variant == "zarnel" else None
            row("cold, syn already in the graph: time until the user crate starts, %s cores" % cores,
                "%s %.2f s (%+.2f s)" % ("zarnel" if variant == "zarnel" else PEER_NAMES[variant],
                                          statistics.median(times.values()), added),
                "the graph alone %.2f s" % statistics.median(graph.values()), "%.2fx" % q,
                "<= %.2fx" % limit if limit else "(info)", check(q, limit) if limit else "-")
        z_syn = t.get((cores, "zarnel_syn"))
        peers_syn = {p: t[cores, p + "_syn"] for p in PEER_NAMES if (cores, p + "_syn") in t}
        if z_syn and peers_syn:
            fastest = min(peers_syn, key=lambda p: statistics.median(peers_syn[p].values()))
            q = ratio(z_syn, peers_syn[fastest])
            limit = syn_peer_target(cores)
            row("cold, syn already in the graph, %s cores, against the fastest peer" % cores,
                "%.2f s" % statistics.median(z_syn.values()),
                "%s %.2f s" % (PEER_NAMES[fastest], statistics.median(peers_syn[fastest].values())),
                "%.2fx" % q, "<= %.2fx" % limit if limit else "(info)", check(q, limit) if limit else "-")


def engine_compile_rows(work):
    path = os.path.join(work, "compile_cpu", "engine_compile.tsv")
    if not os.path.exists(path):
        return
    runs = defaultdict(lambda: defaultdict(list))
    with open(path) as f:
        for r in csv.DictReader(f, delimiter="\t"):
            runs[r["level"], int(r["jobs"])][r["run"]].append(float(r["cpu_s"]))
    for (level, jobs), by_run in sorted(runs.items()):
        best = min(by_run.values(), key=sum)  # other load only adds
        how = "" if level == "default" else " at %s" % level
        row("engine compile CPU (g++), %d job(s)%s: sum over units" % (jobs, how),
            "%.2f s in %d unit(s)" % (sum(best), len(best)),
            "per unit " + ", ".join("%.2f" % c for c in best), "-", "<= 3 s",
            "pass" if sum(best) <= 3.0 else "FAIL")


def bridge_rows(work):
    path = os.path.join(work, "bridge", "bridge.tsv")
    if not os.path.exists(path):
        return
    with open(path) as f:
        rs = list(csv.DictReader(f, delimiter="\t"))
    if not rs:
        return
    runs = sorted({r["run"] for r in rs})
    # Per run: mean per derive of each part; then the median over runs.
    parts = defaultdict(list)
    for run in runs:
        rr = [r for r in rs if r["run"] == run]
        n = len(rr)
        enc = sum(int(r["encode_ns"]) for r in rr) / n
        dec = sum(int(r["decode_ns"]) for r in rr) / n
        tot = sum(int(r["total_ns"]) for r in rr) / n
        parts["encode"].append(enc)
        parts["decode"].append(dec)
        parts["engine"].append(tot - enc - dec)
        parts["total"].append(tot)
    m = {k: statistics.median(v) for k, v in parts.items()}
    rr = [r for r in rs if r["run"] == runs[0]]
    n = len(rr)
    cin = [sum(int(r[k]) for r in rr) / n for k in ("in_groups", "in_idents", "in_puncts", "in_literals")]
    cout = [sum(int(r[k]) for r in rr) / n for k in ("out_groups", "out_idents", "out_puncts", "out_literals")]
    row("bridge in rustc, per derive: encode + decode / engine / whole",
        "%s + %s / %s / %s" % (fmt_ns(m["encode"]), fmt_ns(m["decode"]), fmt_ns(m["engine"]), fmt_ns(m["total"])),
        "-", "bridge %.0f%%" % (100 * (m["encode"] + m["decode"]) / m["total"]), "(info)", "-")
    row("bridge tokens per derive, in -> out", "%.0f -> %.0f" % (sum(cin), sum(cout)),
        "-", "-", "(info)", "-")


def growth_instruction_rows(work):
    path = os.path.join(work, "growth_instructions.tsv")
    if not os.path.exists(path):
        return
    with open(path) as f:
        for r in csv.DictReader(f, delimiter="\t"):
            row("growth in instructions, %s %s -> %s (callgrind)" % (r["kind"], r["small"], r["large"]),
                "%.1fM" % (int(r["large_instructions"]) / 1e6), "%.1fM" % (int(r["small_instructions"]) / 1e6),
                "%sx" % r["ratio"], "(info; linear = %.0fx)" % (int(r["large"]) / int(r["small"])), "-")


def instruction_rows(work):
    path = os.path.join(work, "instructions", "instructions.tsv")
    if not os.path.exists(path):
        return
    with open(path) as f:
        rs = list(csv.DictReader(f, delimiter="\t"))
    per = {r["crate"]: int(r["instructions"]) / int(r["derives"]) for r in rs}
    calls = {r["crate"]: int(r["server_calls"]) / int(r["derives"])
             for r in rs if r.get("server_calls")}
    z = per.get("zarnel")
    if z is None:
        return
    for name, limit in (("walknoop", "2x"), ("synnoop", "0.5x")):
        if name in per:
            row("rustc derive expansion, instructions per type (callgrind)",
                "%.0fk" % (z / 1e3), "%s %.0fk" % (name, per[name] / 1e3),
                "%.2fx" % (z / per[name]), "(info; time target <= %s)" % limit, "-")
    if "zarnel" in calls and "walknoop" in calls:
        row("calls into rustc's proc-macro server per type (callgrind)",
            "%.1f" % calls["zarnel"], "walknoop %.1f" % calls["walknoop"],
            "%.2fx" % (calls["zarnel"] / calls["walknoop"]), "(info)", "-")


def main():
    work = sys.argv[1]
    engine_rows(work)
    growth_instruction_rows(work)
    compile_rows(work)
    cold_rows(work)
    engine_compile_rows(work)
    bridge_rows(work)
    instruction_rows(work)
    for part in ("engine", "rustc"):
        machine = read(os.path.join(work, "machine-%s.txt" % part))
        if machine:
            print(machine.strip() + "\n")
    head = ("metric", "zarnel", "baseline", "ratio", "target", "result")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for r in rows:
        print("| " + " | ".join(r) + " |")
    gated = [r for r in rows if r[5] in ("pass", "FAIL")]
    print("\n%d of %d targets pass" % (sum(r[5] == "pass" for r in gated), len(gated)))


if __name__ == "__main__":
    main()
