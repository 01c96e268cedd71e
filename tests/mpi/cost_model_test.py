#!/usr/bin/env python3
"""corvane-mpi's cost model (tools/mpi-cost-model.py): its row cache cap
against the cap that corvane-mpi writes with CORVANE_MPI_VOLUME (one job of
corvane-mpi-harness --cases on 2 processes of one worker), and its fit
against BENCH lines that the model itself predicts.

    cost_model_test.py HARNESS MPIRUN MODEL NETWORK
"""
import math
import os
import runpy
import subprocess
import sys
import tempfile
import types
import unittest

HARNESS, MPIRUN, MODEL, NETWORK = sys.argv[1:5]
# The model's functions, loaded from its script (not run as a program).
cost = types.SimpleNamespace(**runpy.run_path(MODEL, run_name="cost_model"))


def volumes(stderr):
    """The MPIBENCH lines of stderr as maps, in the order written."""
    lines = []
    for line in stderr.splitlines():
        if line.startswith("MPIBENCH "):
            lines.append({k: float(v) for k, _, v in (w.partition("=") for w in line.split()[1:])})
    return lines


class CacheCap(unittest.TestCase):
    def test_the_model_caps_the_cache_as_corvane_mpi_does(self):
        with tempfile.TemporaryDirectory() as folder:
            ring = os.path.join(folder, "ring.txt")
            with open(ring, "w") as out:  # more nodes than the defaults' 251 candidates
                out.write("300 300\n" + "".join("%d %d\n" % (i, (i + 1) % 300) for i in range(300)))
            # (network, --directed or not, memory limit per process)
            cases = [(NETWORK, False, "1G"), (NETWORK, False, "1M"), (ring, True, "64M"),
                     (ring, False, "2G")]
            table = os.path.join(folder, "cases")
            with open(table, "w") as out:
                for path, directed, limit in cases:
                    words = [path, "--threads", "1", "--memory-limit", limit]
                    out.write("\t".join(words + (["--directed"] if directed else [])) + "\n")
            env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
                       CORVANE_MPI_VOLUME="1")
            job = subprocess.run([MPIRUN, "--oversubscribe", "--bind-to", "none", "--mca",
                                  "btl_vader_single_copy_mechanism", "none", "-n", "2", HARNESS,
                                  "--cases=" + table], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, check=False)
            self.assertEqual(job.returncode, 0, job.stderr)
            lines = volumes(job.stderr)
            self.assertEqual(len(lines), 2 * len(cases), job.stderr)
            for i, (path, directed, limit) in enumerate(cases):
                case = lines[2 * i:2 * i + 2]
                n = sum(l["nodes"] for l in case)
                a = sum(l["arcs"] for l in case)
                bytes_of = {"M": 1 << 20, "G": 1 << 30}[limit[-1]] * int(limit[:-1])
                for line in case:
                    self.assertEqual(line["cache_cap"], cost.cache_cap(n, a, 2, bytes_of),
                                     (path, directed, limit))


def bench_line(m, entries, R, t, cap):
    """The BENCH line of a generated network that the model m predicts."""
    n, a = entries / 10, 1.79 * entries
    memory, time, rows, collectives, sent = cost.predict(m, n, a, R, t, cap)
    words = dict(network="gen-%d" % entries, set="defaults", processes=R, threads=t,
                 total=time, peak_mb=memory / cost.MIB, rows_most=rows, rows_fetched=R * rows,
                 row_bytes=R * rows * 4 * (3 + m["delta"] * a / n), cache_cap=cap,
                 collectives=collectives, bytes_sent=R * sent, hosts=1, nodes=n, arcs=a)
    return "BENCH " + " ".join("%s=%s" % (k, repr(v) if isinstance(v, float) else v)
                               for k, v in words.items())


class Fit(unittest.TestCase):
    def test_the_fit_finds_the_constants_of_runs_the_model_predicts(self):
        m = dict(F=20 * cost.MIB, B=40 * cost.MIB, P=60.0, S=9.0, N=30.0, K=0.8, Kcap=1.1,
                 c0=8e-7, c1=1e-7, rho=4e-6, lam=7.0, delta=1.2, k=1.1, coll0=200.0,
                 coll1=2e-4, sent_per_row=180.0)
        runs = [bench_line(m, 10, 1, 8, 1e9)]
        big = 1e12  # a cap beyond every need
        for entries, R, t, cap in ((1e7, 1, 8, big), (1e7, 1, 4, big), (1e7, 2, 4, big),
                                   (1e7, 4, 2, big), (1e7, 4, 1, big), (1e7, 4, 2, 5e7),
                                   (1e7, 4, 2, 2.5e7), (5e7, 1, 8, big), (5e7, 4, 2, 4e8),
                                   (1e8, 1, 8, big), (1e8, 4, 2, 4e8)):
            runs.append(bench_line(m, entries, R, t, cap))
        fitted = cost.model(cost.parse(runs))
        # F is the 10-entry network's peak, a few hundred bytes above m's.
        for key in ("B", "P", "S", "N", "K", "Kcap", "c0", "c1", "rho", "lam", "delta", "k",
                    "coll0", "coll1", "sent_per_row"):
            self.assertTrue(math.isclose(fitted[key], m[key], rel_tol=1e-4), (key, fitted[key]))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
