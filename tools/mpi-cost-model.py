#!/usr/bin/env python3
"""corvane-mpi's cost model, calibrated from corvane-mpi-bench's BENCH lines.

    tools/mpi-cost-model.py [--bench PATH] [--data DIR] [--cores N] [--save FILE]
    tools/mpi-cost-model.py --from FILE [FILE ...]        (BENCH lines saved before)

Without --from it runs the calibration itself (about 12 minutes, 8 GB): the
generated networks of 10, 10^6 and 10^7 entries (--set defaults, R = 1, 2, 4
on this machine), of 5 x 10^7 (R = 1 and 4) and 10^8 (R = 4), whose rows
overflow the cache, and, where tools/mpi-hosts.sh can make hosts and DIR
holds soc-slashdot0902.txt, Slashdot heavy and (defaults) the generated 10^6
and ca-grqc on 2 and 4 namespace hosts with and without 1 ms of delay (best
of 3, interleaved). Runs given with --check (the largest generated network)
are set beside the model's prediction. It prints the constants, the checks
and the model's figures for Twitter and Friendster.

Per process, with n nodes, a arcs, R processes of t workers:
  memory  M = F + P n + D a / R + K,   K = min(rows needed, 256 MiB)
  time    T = c a / (R t) + collectives x tau + bytes sent x beta
A cache smaller than the rows needed is cleared and filled again: the rows
are sent 1 + k ln(need / cap) times, k fitted on the runs that overflow it.
F is the fixed part (the 10-entry network), P the bytes every process holds
per node, D the bytes per arc that divide, K the cache of other processes'
rows; c is thread-seconds per arc (R = 1), tau the cost of one collective
(between hosts, its extra with the delay: (1 + log2 R) message delays),
beta seconds per byte sent.
"""
import argparse
import math
import os
import subprocess
import sys

MIB = 1 << 20
CACHE_CAP = 256 * MIB
HERE = os.path.dirname(os.path.abspath(__file__))


def parse(lines):
    runs = []
    for line in lines:
        if not line.startswith("BENCH "):
            continue
        run = {}
        for word in line.split()[1:]:
            key, _, value = word.partition("=")
            try:
                run[key] = float(value)
            except ValueError:
                run[key] = value
        if "collectives" not in run and "messages" in run:
            run["collectives"] = run["messages"] / max(1, run["processes"] - 1)
        runs.append(run)
    return runs


def shape(run):
    """The run's nodes and arcs (a generated network's, if the line has none)."""
    if run.get("arcs"):
        return run["nodes"], run["arcs"]
    entries = float(str(run["network"]).split("-")[1])
    return entries / 10, 1.79 * entries


def bench(args, extra):
    command = [args.bench] + extra
    print("running:", " ".join(command), file=sys.stderr, flush=True)
    out = subprocess.run(command, stdout=subprocess.PIPE, text=True, check=False).stdout
    return [line for line in out.splitlines() if line.startswith("BENCH ")]


def calibrate(args):
    lines = bench(args, ["--generated", "10", "--generated", "1e6", "--generated", "1e7",
                         "--set", "defaults", "--cores", str(args.cores)])
    lines += bench(args, ["--generated", "5e7", "--set", "defaults", "--cores", str(args.cores),
                          "--processes", "1", "--processes", "4", "--run-args",
                          "--memory-limit 5G"])
    lines += bench(args, ["--generated", "1e8", "--set", "defaults", "--cores", str(args.cores),
                          "--processes", "4", "--run-args", "--memory-limit 5G"])
    slashdot = os.path.join(args.data, "soc-slashdot0902.txt")
    hosts = subprocess.run(["bash", os.path.join(HERE, "mpi-hosts.sh"), "check", "--delay", "1"],
                           stdout=subprocess.PIPE, text=True, check=False)
    if hosts.returncode != 0 or not os.path.exists(slashdot):
        print("no hosts runs:", hosts.stdout.strip() or slashdot + " is absent", file=sys.stderr)
        return lines
    grqc = os.path.join(args.data, "ca-grqc.txt")
    others = ["--network", "grqc=" + grqc] if os.path.exists(grqc) else []
    common = ["--cores", str(max(2, args.cores // 2)), "--processes", "2", "--processes", "4",
              "--hosts"]
    for _ in range(3):
        for delay in ([], ["--delay", "1"]):
            lines += bench(args, ["--network", "slashdot=" + slashdot + ":directed", "--set",
                                  "heavy"] + common + delay)
            lines += bench(args, ["--generated", "1e6"] + others + ["--set", "defaults"] +
                           common + delay)
    return lines


def least_squares(rows, ys):
    """Solves min |X b - y| for two columns, keeping b >= 0 (one column, if not)."""
    def fit(columns):
        xx = [[sum(r[i] * r[j] for r in rows) for j in columns] for i in columns]
        xy = [sum(r[i] * y for r, y in zip(rows, ys)) for i in columns]
        if len(columns) == 1:
            return {columns[0]: xy[0] / xx[0][0]}
        det = xx[0][0] * xx[1][1] - xx[0][1] * xx[1][0]
        return {columns[0]: (xy[0] * xx[1][1] - xy[1] * xx[0][1]) / det,
                columns[1]: (xx[0][0] * xy[1] - xx[1][0] * xy[0]) / det}

    def error(b):
        return sum((sum(r[i] * v for i, v in b.items()) - y) ** 2 for r, y in zip(rows, ys))

    both = fit([0, 1])
    if min(both.values()) >= 0:
        return [both[0], both[1]]
    best = min((fit([0]), fit([1])), key=error)
    return [max(0.0, best.get(0, 0.0)), max(0.0, best.get(1, 0.0))]


def model(runs):
    one = [r for r in runs if r.get("hosts", 1) <= 1 and str(r["network"]).startswith("gen-")]
    fixed = [r for r in one if shape(r)[0] <= 10]
    F = min(r["peak_mb"] for r in fixed) * MIB if fixed else 20.4 * MIB
    big = [r for r in one if shape(r)[0] >= 1e5]
    rows, ys = [], []
    for r in big:
        n, a = shape(r)
        cache = min(r["row_bytes"] / r["processes"], CACHE_CAP)
        rows.append([n, a / r["processes"]])
        ys.append(r["peak_mb"] * MIB - F - cache)
    P, D = least_squares(rows, ys)
    singles = [r for r in big if r["processes"] == 1]
    c = sum(r["total"] * r["threads"] / shape(r)[1] for r in singles) / len(singles)
    rows, ys = [], []
    for r in big:
        if r["processes"] == 1:
            continue
        # Each run weighs by its own time: the fit keeps relative errors small.
        w = 1 / r["total"]
        rows.append([w * r["collectives"], w * r["bytes_sent"] / r["processes"]])
        ys.append(w * (r["total"] - c * shape(r)[1] / (r["processes"] * r["threads"])))
    tau, beta = least_squares(rows, ys)
    # Rounds and bytes at R = 4, from the largest run whose rows fit the cache:
    # per own node and worker, and per arc; the refetch factor from the runs
    # whose rows overflow it.
    fours = [r for r in big if r["processes"] == 4]
    fit = [r for r in fours if r["row_bytes"] / 4 <= CACHE_CAP] or fours
    r4 = max(fit, key=lambda r: shape(r)[1])
    n4, a4 = shape(r4)
    m = dict(F=F, P=P, D=D, c=c, tau=tau, beta=beta,
             rounds_per_node=r4["collectives"] * r4["threads"] * 4 / n4,
             rows_per_arc=r4["row_bytes"] / a4,
             other_per_arc=(r4["bytes_sent"] - r4["row_bytes"]) / a4, k=0.0)
    over = []
    for r in fours:
        need = m["rows_per_arc"] * shape(r)[1] / 4
        if need > CACHE_CAP:
            over.append((r["row_bytes"] / 4 / need - 1) / math.log(need / CACHE_CAP))
    m["k"] = sum(over) / len(over) if over else 0.0
    return m, r4


def delay_term(runs):
    """The extra seconds of 1 ms each way per collective and per message
    delay, a collective of R processes taking 1 + log2 R of them: fitted on
    Slashdot (or the first network) at its smallest R, checked on the rest."""
    best = {}
    for r in runs:
        if r.get("hosts", 1) <= 1:
            continue
        key = (r["network"], r["processes"], float(r.get("delay_ms", 0)) > 0)
        if key not in best or r["total"] < best[key]["total"]:
            best[key] = r
    pairs = {}
    for (net, R, delayed), r in best.items():
        pairs.setdefault((net, R), {})[delayed] = r
    pairs = {k: v for k, v in pairs.items() if len(v) == 2}
    if not pairs:
        return None, []
    fit_key = min(pairs, key=lambda k: (k[0] != "slashdot", k[1]))
    plain, slow = pairs[fit_key][False], pairs[fit_key][True]
    unit = (slow["total"] - plain["total"]) / slow["collectives"] / (1 + math.log2(fit_key[1]))
    checks = []
    for (net, R), v in sorted(pairs.items()):
        predicted = v[False]["total"] + unit * (1 + math.log2(R)) * v[True]["collectives"]
        checks.append((net, R, v[False]["total"], v[True]["total"], v[True]["collectives"],
                       predicted, (net, R) == fit_key))
    return unit, checks


def predict(m, n, a, R, t, cache_cap=CACHE_CAP, per_round=None):
    """Memory per process (bytes), time (s), collectives and bytes sent per
    process of a network of n nodes and a arcs. The rows a process needs
    scale from R = 4's by the share of arcs that are remote; a cache smaller
    than them is cleared and filled again, so the rows are fetched
    1 + k ln(need / cap) times over."""
    if R == 1:
        return m["F"] + m["P"] * n + m["D"] * a, m["c"] * a / t, 0.0, 0.0
    remote = ((R - 1) / R) / 0.75
    need = m["rows_per_arc"] * a * remote / R
    refetch = 1.0 + m["k"] * math.log(need / cache_cap) if need > cache_cap else 1.0
    memory = m["F"] + m["P"] * n + m["D"] * a / R + min(need, cache_cap)
    rounds = m["rounds_per_node"] * n / (R * t)
    sent = need * refetch + m["other_per_arc"] * a * remote / R
    tau = m["tau"] + (per_round or 0) * (1 + math.log2(R))
    time = m["c"] * a / (R * t) + rounds * tau + sent * m["beta"]
    return memory, time, rounds, sent


def report(runs, checks_runs):
    m, r4 = model(runs)
    print("constants (from %d runs; R = 4 rates from %s):" % (len(runs), r4["network"]))
    print("  F = %.1f MB fixed, P = %.1f B per node on every process, D = %.1f B per arc divided"
          % (m["F"] / MIB, m["P"], m["D"]))
    print("  c = %.0f ns per arc and worker, tau = %.2f ms per collective, beta = %.1f ns per byte"
          % (m["c"] * 1e9, m["tau"] * 1e3, m["beta"] * 1e9))
    print("  at R = 4: %.4f collectives per own node and worker, %.1f bytes of rows and %.1f "
          "other bytes sent per arc; rows sent 1 + %.2f ln(need / cap) times over"
          % (m["rounds_per_node"], m["rows_per_arc"], m["other_per_arc"], m["k"]))
    per_round, checks = delay_term(runs)
    if per_round is not None:
        print("between hosts, 1 ms each way: (1 + log2 R) x %.2f ms more per collective "
              "(fitted where marked *)" % (per_round * 1e3))
        print("| network | R | plain s | delayed s | collectives | model s | model / measured |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        for net, R, plain, slow, coll, pred, fitted in checks:
            print("| %s | %d%s | %.2f | %.2f | %.0f | %.2f | %.2f |"
                  % (net, R, " *" if fitted else "", plain, slow, coll, pred, pred / slow))
    if checks_runs:
        print("| network | R × t | peak MB | model MB | ratio | total s | model s | ratio |")
        print("|---|---|---:|---:|---:|---:|---:|---:|")
        for r in checks_runs:
            n, a = shape(r)
            mem, time, _, _ = predict(m, n, a, int(r["processes"]), int(r["threads"]))
            print("| %s | %d × %d | %.0f | %.0f | %.2f | %.1f | %.1f | %.2f |"
                  % (r["network"], r["processes"], r["threads"], r["peak_mb"], mem / MIB,
                     mem / MIB / r["peak_mb"], r["total"], time, time / r["total"]))
    print("| network | cache | R × t | memory per process GB | time s (this machine's rates) | "
          "time s (1 ms between hosts) | collectives | GB sent per process |")
    print("|---|---|---|---:|---:|---:|---:|---:|")
    for name, n, a in (("Twitter", 4.2e7, 1.47e9), ("Friendster", 6.6e7, 3.6e9)):
        for cap, label in ((CACHE_CAP, "256 MiB"), (float("inf"), "all it needs")):
            for R in (8, 16, 32):
                mem, time, rounds, sent = predict(m, n, a, R, 8, cap)
                _, slow, _, _ = predict(m, n, a, R, 8, cap, per_round)
                delayed = "%.0f" % slow if per_round is not None else "–"
                print("| %s | %s | %d × 8 | %.1f | %.0f | %s | %.0f | %.1f |"
                      % (name, label, R, mem / 1e9, time, delayed, rounds, sent / 1e9))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bench", default=os.path.join(HERE, "..", "build", "bench",
                                                         "corvane-mpi-bench"))
    parser.add_argument("--data", default=os.path.join(HERE, "..", "..", "shared", "data"))
    parser.add_argument("--cores", type=int, default=8)
    parser.add_argument("--from", dest="sources", nargs="+", help="files of BENCH lines")
    parser.add_argument("--check", nargs="+", default=[], help="files of BENCH lines to check")
    parser.add_argument("--save", help="write the calibration's BENCH lines to this file")
    args = parser.parse_args()
    if args.sources:
        lines = [l for f in args.sources for l in open(f)]
    else:
        lines = calibrate(args)
    if args.save:
        with open(args.save, "w") as out:
            out.write("\n".join(lines) + "\n")
    checks = parse(l for f in args.check for l in open(f))
    report(parse(lines), checks)


if __name__ == "__main__":
    main()
