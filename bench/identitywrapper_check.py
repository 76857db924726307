#!/usr/bin/env python3
"""The wrapper plug-in's library check on modules that need the system's libraries, timed for each
build given (TREE=PROGRAM, the first the current one): run inside the test sandbox by
bench/identitywrapper_check_run. Prints, for each module and build, the answer and the median over
the rounds of each round's median wall time and mean CPU time of one check, and the ratio of each
earlier build's median to the current one's."""
import argparse
import os
import statistics
import subprocess
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--checks", type=int, default=200)
    parser.add_argument("builds", nargs="+", help="TREE=PROGRAM")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    base = tempfile.mkdtemp(dir="/opt")
    os.chmod(base, 0o755)
    layout = subprocess.run([builds[0][1], "layout", base], capture_output=True, text=True, check=True)
    modules = [line.split("\t") for line in layout.stdout.splitlines()]
    results = {}
    for _ in range(args.rounds):
        for name, module in modules:
            for tree, program in builds:
                out = subprocess.run([program, "time", module, str(args.checks)], capture_output=True,
                                     text=True, check=True).stdout.strip()
                answer, wall, cpu = out.rsplit("\t", 2)
                entry = results.setdefault((name, tree), {"answer": answer, "wall": [], "cpu": []})
                entry["wall"].append(float(wall))
                entry["cpu"].append(float(cpu))
    print("load: " + open("/proc/loadavg").read().strip())
    for name, _ in modules:
        current = statistics.median(results[(name, builds[0][0])]["wall"])
        for tree, _ in builds:
            entry = results[(name, tree)]
            wall = statistics.median(entry["wall"])
            cpu = statistics.median(entry["cpu"])
            print("%-32s %-28s %9.1f µs wall %9.1f µs CPU  ratio %6.2f  %s" %
                  (name, os.path.basename(tree), wall, cpu, wall / current, entry["answer"][:60]))


if __name__ == "__main__":
    main()
