#!/usr/bin/env python3
"""Tidyhook action=post on a "bin" copy of 100,000 small files in a few hundred folders, against
rm -rf of an identical tree, side by side in one run. Prints every run, the medians and their ratio.

Runs inside the test sandbox (it fills "/opt/Quorvex/WexaDesktopSDK", a tmpfs there); use
bench/tidyhook_run, which enters the sandbox first.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import time

SDK = "/opt/Quorvex/WexaDesktopSDK"
RM_ROOT = "/opt/rm-rf-tree"


def make_tree(root, folders, files_per_folder):
    """folders sub-folders in two levels (about sqrt(folders) each), files_per_folder small files each."""
    width = max(1, int(folders ** 0.5))
    made = 0
    payload = b"x" * 64
    for top in range(width):
        for sub in range((folders - made + width - top - 1) // (width - top)):
            folder = os.path.join(root, "lib%03d" % top, "part%03d" % sub)
            os.makedirs(folder)
            for n in range(files_per_folder):
                with open(os.path.join(folder, "f%04d.dat" % n), "wb") as f:
                    f.write(payload)
            made += 1
    return made


def timed(argv):
    start = time.perf_counter_ns()
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return (time.perf_counter_ns() - start) / 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tidyhook", required=True, help="path of the Tidyhook program")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--folders", type=int, default=400)
    args = parser.parse_args()
    per_folder = args.files // args.folders

    tidyhook_ms, rm_ms = [], []
    for run in range(args.runs):
        for root in (SDK, RM_ROOT):
            shutil.rmtree(root, ignore_errors=True)
        os.makedirs(os.path.join(SDK, "bin"))
        folders = make_tree(os.path.join(SDK, "bin1"), args.folders, per_folder)
        make_tree(os.path.join(RM_ROOT, "bin1"), args.folders, per_folder)
        # Alternate which goes first, so that neither always meets a warmer cache.
        order = [("tidyhook", [args.tidyhook, "action=post"]), ("rm", ["rm", "-rf", os.path.join(RM_ROOT, "bin1")])]
        if run % 2:
            order.reverse()
        results = {}
        for name, argv in order:
            results[name] = timed(argv)
        if os.path.exists(os.path.join(SDK, "bin1")) or os.path.exists(os.path.join(RM_ROOT, "bin1")):
            raise SystemExit("a tree was not removed")
        tidyhook_ms.append(results["tidyhook"])
        rm_ms.append(results["rm"])
        print("run %d: %d files in %d folders: Tidyhook %.1f ms, rm -rf %.1f ms"
              % (run + 1, folders * per_folder, folders, results["tidyhook"], results["rm"]), flush=True)

    t, r = statistics.median(tidyhook_ms), statistics.median(rm_ms)
    print("median Tidyhook action=post: %.1f ms" % t)
    print("median rm -rf:               %.1f ms" % r)
    print("ratio:                       %.2f" % (t / r))
    print("load average: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
