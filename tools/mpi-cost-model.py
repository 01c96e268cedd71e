#!/usr/bin/env python3
"""corvane-mpi's cost model, calibrated from corvane-mpi-bench's BENCH lines.

    tools/mpi-cost-model.py [--bench PATH] [--data DIR] [--save FILE] [--check FILE ...]
    tools/mpi-cost-model.py --from FILE [FILE ...] [--check FILE ...]   (BENCH lines saved before)

Without --from it runs the calibration itself (about 5 minutes, 7 GB at
most): twice, interleaved, the faster of each pair kept, the generated
networks of 10, 10^6 and 10^7 entries (--set defaults, R = 1, 2, 4 on 8
cores), of 10^7 at R = 1 and 4 on 4 cores and at R = 4 with memory limits
whose row caches hold about a third and a sixth of the rows a process
needs, and, where tools/mpi-hosts.sh can make hosts and DIR holds
soc-slashdot0902.txt, Slashdot heavy and (defaults) the generated 10^6 and
ca-grqc on 2 and 4 namespace hosts with and without 1 ms of delay; then
once the generated 5 x 10^7 and 10^8 at R = 1 and 4 (--memory-limit 5G,
whose caches hold a half and a fifth of the rows). Runs given with --check
(the largest generated network) are set beside the model's prediction. It
prints the constants, the calibration runs and the checks beside the model,
and the model's figures for Twitter and Friendster.

Per process of R, with t workers, on a network of n nodes and a arcs:
  memory  M = F + B + P n + S t n + N n / R + 12 a / R + K need   (need <= cap)
                                                ... + Kcap cap    (need > cap)
  time    T = c(n) a / (R t) + rho rows + collectives x tau
need is the cache bytes of the other processes' rows that it reads: a share
phi(R) = 1 - exp(-lambda / R) of the n (R - 1) / R remote nodes, each of
12 + 12 d bytes with d = delta a / n arcs. cap is the cache's cap as
corvane-mpi computes it: a quarter of the process's share of the paths'
budget, which is 35 % of what the run's memory limit leaves beyond the
network and the run's arrays. A cache smaller than need is filled window
after window, so the rows are fetched 1 + k ln(need / cap) times over:
rows = phi(R) n (R - 1) / R (1 + k ln(need / cap)). F is the fixed part
(the 10-entry network), B the rounds' buffers at R > 1, P the bytes every
process holds per node, S the scratch per node and worker, N the bytes per
own node beside its arcs' 12 each, K and Kcap the cache's room per byte
(R = 1's peak is left out of that fit). c(n) = c0 + c1 ln(n / 10^6) is
thread-seconds per arc (R = 1, the mount included), rho seconds per row a
process fetches (asking, serving, entering it, and the waits of the
lockstep), fitted on the networks of 5 x 10^6 nodes and more, beyond which
it no longer grows. tau is 0 on one machine, where the rounds grow with the
rows; between hosts it is the delay's extra, (1 + log2 R) message delays
per collective, fitted on Slashdot at R = 2.
"""
import argparse
import math
import os
import subprocess
import sys

MIB = 1 << 20
GIB = 1 << 30
HERE = os.path.dirname(os.path.abspath(__file__))
# The defaults' candidates (multiplier 5 times k = 50, and one).
CANDIDATES = 251
# The bytes of an own arc (its target, probability and rank).
ARC_BYTES = 12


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
        if "rows_most" not in run:
            run["rows_most"] = run["rows_fetched"] / run["processes"]
        runs.append(run)
    return runs


def shape(run):
    """The run's nodes and arcs (a generated network's, if the line has none)."""
    if run.get("arcs"):
        return run["nodes"], run["arcs"]
    entries = float(str(run["network"]).split("-")[1])
    return entries / 10, 1.79 * entries


def cache_cap(n, a, R, limit):
    """The row cache's cap of each of R processes whose memory limit is limit
    bytes, as corvane-mpi computes it (the defaults' k and multiplier; IC or
    LT, whose network takes 12 bytes an arc)."""
    fixed = 8 * (n + 1) + 12 * a + 8 * n + 64 * n + 64 * min(n, CANDIDATES)
    left = R * limit - fixed
    return max(MIB, (left // 100 * 35) // 4 // R) if left > 0 else 0


def bench(args, extra):
    command = [args.bench] + extra
    print("running:", " ".join(command), file=sys.stderr, flush=True)
    out = subprocess.run(command, stdout=subprocess.PIPE, text=True, check=False).stdout
    return [line for line in out.splitlines() if line.startswith("BENCH ")]


def one_machine(args):
    """One pass of the calibration's runs on this machine."""
    def gen(*extra):
        return bench(args, ["--set", "defaults"] + list(extra))
    lines = gen("--generated", "10", "--generated", "1e6", "--generated", "1e7", "--cores", "8")
    lines += gen("--generated", "1e7", "--cores", "4", "--processes", "1", "--processes", "4")
    # Caps of about a third and a sixth of what a process needs.
    for limit in ("700M", "360M"):
        lines += gen("--generated", "1e7", "--cores", "8", "--processes", "4",
                     "--run-args", "--memory-limit " + limit)
    return lines


def large(args):
    """The generated networks of 5 x 10^7 and 10^8 entries at R = 1 and 4,
    whose rows overflow the cache (run once)."""
    lines = []
    for entries in ("5e7", "1e8"):
        lines += bench(args, ["--set", "defaults", "--generated", entries, "--cores", "8",
                              "--processes", "1", "--processes", "4",
                              "--run-args", "--memory-limit 5G"])
    return lines


def between_hosts(args):
    """One pass of the runs across namespace hosts, plain and with 1 ms."""
    slashdot = os.path.join(args.data, "soc-slashdot0902.txt")
    hosts = subprocess.run(["bash", os.path.join(HERE, "mpi-hosts.sh"), "check", "--delay", "1"],
                           stdout=subprocess.PIPE, text=True, check=False)
    if hosts.returncode != 0 or not os.path.exists(slashdot):
        print("no hosts runs:", hosts.stdout.strip() or slashdot + " is absent", file=sys.stderr)
        return []
    grqc = os.path.join(args.data, "ca-grqc.txt")
    others = ["--network", "grqc=" + grqc] if os.path.exists(grqc) else []
    common = ["--cores", "4", "--processes", "2", "--processes", "4", "--hosts"]
    lines = []
    for delay in ([], ["--delay", "1"]):
        lines += bench(args, ["--network", "slashdot=" + slashdot + ":directed", "--set",
                              "heavy"] + common + delay)
        lines += bench(args, ["--generated", "1e6"] + others + ["--set", "defaults"] +
                       common + delay)
    return lines


def calibrate(args):
    lines = []
    for _ in range(2):
        lines += one_machine(args)
        lines += between_hosts(args)
    return lines + large(args)


def best_runs(runs):
    """The fastest of the runs of each network, set, R, threads, cap and hosts."""
    best = {}
    for r in runs:
        key = (r["network"], r.get("set"), r["processes"], r["threads"], r.get("cache_cap"),
               r.get("hosts", 1), r.get("delay_ms", 0))
        if key not in best or r["total"] < best[key]["total"]:
            best[key] = r
    return list(best.values())


def solve(rows, ys, columns):
    """Least squares over the given columns (normal equations, elimination)."""
    m = len(columns)
    a = [[sum(r[i] * r[j] for r in rows) for j in columns] +
         [sum(r[i] * y for r, y in zip(rows, ys))] for i in columns]
    for p in range(m):
        pivot = max(range(p, m), key=lambda q: abs(a[q][p]))
        a[p], a[pivot] = a[pivot], a[p]
        if abs(a[p][p]) < 1e-300:
            return None
        for q in range(m):
            if q != p:
                f = a[q][p] / a[p][p]
                a[q] = [x - f * y for x, y in zip(a[q], a[p])]
    return {columns[p]: a[p][m] / a[p][p] for p in range(m)}


def least_squares(rows, ys):
    """min |X b - y| with b >= 0: the best of the fits over subsets of the
    columns whose coefficients are all non-negative."""
    width = len(rows[0])

    def error(b):
        return sum((sum(r[i] * v for i, v in b.items()) - y) ** 2 for r, y in zip(rows, ys))
    best = None
    for mask in range(1, 1 << width):
        columns = [i for i in range(width) if mask >> i & 1]
        if len(columns) > len(rows):
            continue
        b = solve(rows, ys, columns)
        if b is None or min(b.values()) < 0:
            continue
        if best is None or error(b) < error(best):
            best = b
    return [best.get(i, 0.0) if best else 0.0 for i in range(width)]


def fit_reach(big):
    """lambda and delta from the run at R = 4 of the most nodes whose rows fit
    its cache (fetched once each), and the refetch factor k from those whose
    rows overflow it."""
    fours = [r for r in big if r["processes"] == 4 and r["rows_most"] > 0]
    m = {}
    for r in sorted(fours, key=lambda r: -shape(r)[0]):
        n, a = shape(r)
        d = r["row_bytes"] / r["rows_fetched"] / 4 - 3
        phi = r["rows_most"] / (n * 3 / 4)
        need = r["rows_most"] * (12 + 12 * d)
        if need <= r.get("cache_cap", 256 * MIB) and phi < 1:
            m = dict(lam=-4 * math.log(1 - phi), delta=d / (a / n), fitted=r)
            break
    over = []
    for r in big:
        n, a = shape(r)
        R = r["processes"]
        if R == 1 or not m:
            continue
        ratio = need_bytes(m, n, a, R) / r.get("cache_cap", 256 * MIB)
        if ratio > 1.2:
            over.append((r["rows_most"] / rows_read(m, n, R) - 1) / math.log(ratio))
    m["k"] = sum(over) / len(over) if over else 0.0
    return m


def rows_read(m, n, R):
    """The other processes' rows that one process reads, each once."""
    return (1 - math.exp(-m["lam"] / R)) * n * (R - 1) / R


def need_bytes(m, n, a, R):
    """The cache bytes of the other processes' rows that one process reads."""
    return rows_read(m, n, R) * (12 + 12 * m["delta"] * a / n)


def rows_fetched(m, n, a, R, cap):
    """The rows one process fetches, with a cache of at most cap bytes."""
    if R == 1:
        return 0.0
    need = need_bytes(m, n, a, R)
    refetch = 1 + m["k"] * math.log(need / cap) if need > cap else 1.0
    return rows_read(m, n, R) * refetch


def cache_terms(m, n, a, R, cap):
    """The cache's bytes of rows when they all fit, and its cap when they do not."""
    if R == 1:
        return 0.0, 0.0
    need = need_bytes(m, n, a, R)
    return (need, 0.0) if need <= cap else (0.0, cap)


def fit_memory(m, big):
    rows, ys = [], []
    for r in big:
        n, a = shape(r)
        R, t = r["processes"], r["threads"]
        if n < 1e6 or R == 1:
            continue
        fits, capped = cache_terms(m, n, a, R, r.get("cache_cap", 256 * MIB))
        # Each run weighs by its own peak: the fit keeps relative errors small.
        w = 1 / (r["peak_mb"] * MIB)
        rows.append([w, w * n, w * t * n, w * n / R, w * fits, w * capped])
        ys.append(w * (r["peak_mb"] * MIB - m["F"] - ARC_BYTES * a / R))
    m["B"], m["P"], m["S"], m["N"], m["K"], m["Kcap"] = least_squares(rows, ys)


def fit_time(m, big):
    # c(n) from the runs at R = 1, each weighed by its own time.
    singles = [r for r in big if r["processes"] == 1]
    rows = [[1 / r["total"] * shape(r)[1] / r["threads"],
             1 / r["total"] * shape(r)[1] / r["threads"] * math.log(shape(r)[0] / 1e6)]
            for r in singles]
    m["c0"], m["c1"] = least_squares(rows, [1.0] * len(rows))
    # A fetched row's cost is fitted on the networks of 5 x 10^6 nodes and
    # more, beyond which it stays level; on smaller ones a row costs less.
    fetching = [r for r in big if r["processes"] > 1 and r["rows_most"] > 0]
    fetching = [r for r in fetching if shape(r)[0] >= 5e6] or fetching
    rows, ys = [], []
    for r in fetching:
        n, a = shape(r)
        w = 1 / r["total"]
        rows.append([w * r["rows_most"]])
        ys.append(w * (r["total"] - expansion_work(m, n, a, r["processes"], r["threads"])))
    m["rho"] = least_squares(rows, ys)[0]
    # Collectives per process: the selection's, and one per so many rows.
    fours = [r for r in big if r["processes"] == 4]
    m["coll0"], m["coll1"] = least_squares([[1, r["rows_most"]] for r in fours],
                                           [r["collectives"] for r in fours])
    fitted = m["fitted"]
    m["sent_per_row"] = fitted["bytes_sent"] / fitted["rows_fetched"]


def expansion_work(m, n, a, R, t):
    return (m["c0"] + m["c1"] * math.log(n / 1e6)) * a / (R * t)


def model(runs):
    one = best_runs([r for r in runs if r.get("hosts", 1) <= 1 and
                     str(r["network"]).startswith("gen-")])
    fixed = [r for r in one if shape(r)[0] <= 10]
    m = dict(F=min(r["peak_mb"] for r in fixed) * MIB if fixed else 20.4 * MIB)
    big = [r for r in one if shape(r)[0] >= 1e5]
    m.update(fit_reach(big))
    fit_memory(m, big)
    fit_time(m, big)
    m["runs"] = sorted(big, key=lambda r: (shape(r)[0], r["processes"], r["threads"],
                                           -r.get("cache_cap", 0)))
    return m


def predict(m, n, a, R, t, cap, per_round=None):
    """Memory per process (bytes), time (s), rows fetched, collectives and
    bytes sent per process of a network of n nodes and a arcs."""
    rows = rows_fetched(m, n, a, R, cap)
    fits, capped = cache_terms(m, n, a, R, cap)
    memory = (m["F"] + (m["B"] if R > 1 else 0.0) + m["P"] * n + m["S"] * t * n +
              m["N"] * n / R + ARC_BYTES * a / R + m["K"] * fits + m["Kcap"] * capped)
    collectives = m["coll0"] + m["coll1"] * rows if R > 1 else 0.0
    time = expansion_work(m, n, a, R, t) + m["rho"] * rows
    if per_round and R > 1:
        time += collectives * per_round * (1 + math.log2(R))
    return memory, time, rows, collectives, rows * m["sent_per_row"]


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


def print_constants(m, count):
    print("constants (from %d runs; reach from %s at R = 4):" % (count, m["fitted"]["network"]))
    print("  F = %.1f MB fixed, B = %.1f MB of rounds' buffers at R > 1, P = %.1f B per node on "
          "every process, S = %.1f B per node and worker, N = %.1f B per own node and %d per "
          "own arc; the cache takes %.2f of the rows' bytes, or %.2f of its cap"
          % (m["F"] / MIB, m["B"] / MIB, m["P"], m["S"], m["N"], ARC_BYTES, m["K"], m["Kcap"]))
    print("  c = %.0f + %.0f ln(n / 10^6) ns per arc and worker; rho = %.2f us per fetched row"
          % (m["c0"] * 1e9, m["c1"] * 1e9, m["rho"] * 1e6))
    print("  reach: lambda = %.2f (phi(4) = %.2f), fetched rows of %.2f times the mean degree; "
          "rows fetched 1 + %.2f ln(need / cap) times over; collectives %.0f + one per %.0f rows; "
          "%.0f bytes sent per row"
          % (m["lam"], 1 - math.exp(-m["lam"] / 4), m["delta"], m["k"], m["coll0"],
             1 / m["coll1"] if m["coll1"] else float("inf"), m["sent_per_row"]))


def print_hosts(per_round, checks):
    print("between hosts, 1 ms each way: (1 + log2 R) x %.2f ms more per collective "
          "(fitted where marked *)" % (per_round * 1e3))
    print("| network | R | plain s | delayed s | collectives | model s | model / measured |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for net, R, plain, slow, coll, pred, fitted in checks:
        print("| %s | %d%s | %.2f | %.2f | %.0f | %.2f | %.2f |"
              % (net, R, " *" if fitted else "", plain, slow, coll, pred, pred / slow))


def print_checks(m, runs):
    print("| network | R × t | cache cap MB | peak MB | model MB | ratio | total s | model s | "
          "ratio | rows per process | model rows |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in runs:
        n, a = shape(r)
        R, t = int(r["processes"]), int(r["threads"])
        cap = r.get("cache_cap", 256 * MIB)
        mem, time, rows, _, _ = predict(m, n, a, R, t, cap)
        print("| %s | %d × %d | %.0f | %.0f | %.0f | %.2f | %.1f | %.1f | %.2f | %.3g | %.3g |"
              % (r["network"], R, t, cap / MIB, r["peak_mb"], mem / MIB, mem / MIB / r["peak_mb"],
                 r["total"], time, time / r["total"], r["rows_most"], rows))


def own_limit(m, n, a, R, t):
    """The memory limit per process (bytes) that equals the process's own
    modelled peak, the cache capped as that limit caps it."""
    limit = predict(m, n, a, R, t, MIB)[0]
    for _ in range(20):
        limit = max(limit, predict(m, n, a, R, t, max(MIB, cache_cap(n, a, R, limit)))[0])
    return limit


def print_large(m, per_round):
    print("| network | cache | R × t | memory per process GB | time s (this machine's rates) | "
          "time s (1 ms between hosts) | rows fetched per process | collectives | "
          "GB sent per process |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|")
    for name, n, a in (("Twitter", 4.2e7, 1.47e9), ("Friendster", 6.6e7, 3.6e9)):
        for capped in (True, False):
            for R in (8, 16, 32):
                cap = cache_cap(n, a, R, own_limit(m, n, a, R, 8)) if capped else float("inf")
                label = "cap %.0f MB" % (cap / MIB) if capped else \
                    "all it needs, %.1f GB" % (need_bytes(m, n, a, R) / 1e9)
                mem, time, rows, coll, sent = predict(m, n, a, R, 8, cap)
                slow = predict(m, n, a, R, 8, cap, per_round)[1] if per_round else None
                print("| %s | %s | %d × 8 | %.1f | %.0f | %s | %.3g | %.0f | %.1f |"
                      % (name, label, R, mem / 1e9, time, "%.0f" % slow if slow else "–", rows,
                         coll, sent / 1e9))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bench", default=os.path.join(HERE, "..", "build", "bench",
                                                         "corvane-mpi-bench"))
    parser.add_argument("--data", default=os.path.join(HERE, "..", "..", "shared", "data"))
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
    runs = parse(lines)
    m = model(runs)
    print_constants(m, len(runs))
    per_round, checks = delay_term(runs)
    if per_round is not None:
        print_hosts(per_round, checks)
    print("calibration runs (the faster of each pair) beside the model:")
    print_checks(m, m["runs"])
    checks = parse(l for f in args.check for l in open(f))
    if checks:
        print("other runs beside the model:")
        print_checks(m, checks)
    print_large(m, per_round)


if __name__ == "__main__":
    main()
