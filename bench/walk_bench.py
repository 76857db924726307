#!/usr/bin/env python3
"""The HXP utility library's walks against the system's own tools, on a wide tree (100,000 files of
64 bytes in 400 folders) and on chains of 1,100 and 10,000 folders (one file in each), side by
side in one run. Every command runs under a soft limit of 1,024 descriptors, started by
walk_bench, which measures it. Prints each
measurement (wall time and peak memory of the process), the medians and their ratios.

Runs inside the test sandbox ("/tmp" is a tmpfs there); use bench/walk_run, which enters the
sandbox first.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import time

ROOT = "/tmp/walk-bench"
PAYLOAD = b"x" * 64


def make_wide(root, files, folders):
    """folders sub-folders in two levels (about sqrt(folders) each), files // folders files each."""
    per_folder = files // folders
    width = max(1, int(folders ** 0.5))
    made = 0
    for top in range(width):
        for sub in range((folders - made + width - top - 1) // (width - top)):
            folder = os.path.join(root, "lib%03d" % top, "part%03d" % sub)
            os.makedirs(folder)
            for n in range(per_folder):
                with open(os.path.join(folder, "f%04d.dat" % n), "wb") as f:
                    f.write(PAYLOAD)
            made += 1


def make_chain(root, depth):
    """depth folders "d", each below the last, with a file "f" beside each; built from descriptors,
    since the path of the deepest folder is longer than the system takes."""
    os.makedirs(root)
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(depth):
        file = os.open("f", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd)
        os.write(file, PAYLOAD)
        os.close(file)
        os.mkdir("d", 0o755, dir_fd=fd)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(fd)


def remove_untimed(path):
    if os.path.lexists(path):
        subprocess.run(["rm", "-rf", "--", path], check=True)


def run(walk, argv):
    """Wall milliseconds, peak memory (KiB) and whether the command succeeded, measured by the walk
    program (see walk_bench.cpp), which also sets the limit of descriptors."""
    output = subprocess.run([walk, "run"] + argv, check=True, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()
    return float(output[0]), int(output[1]), output[2] == "0"


# Each step: name, our command, the system's command. A and B are two identical trees; "{A}" and
# "{B}" stand for their paths. Steps run in this order on the same trees.
STEPS = [
    ("read and write bits", ["{walk}", "read-write", "{A}"], ["chmod", "-R", "u+rw,go+r,a+X", "{B}"]),
    ("everything 0777", ["{walk}", "set-permission", "{A}"], ["chmod", "-R", "0777", "{B}"]),
    ("copy", ["{walk}", "copy", "{A}", "{A}.copy"], ["cp", "-a", "{B}", "{B}.copy"]),
    ("merge into a folder", ["{walk}", "merge", "{A}", "{A}.merged"], ["cp", "-a", "{B}/.", "{B}.merged"]),
    ("delete contents", ["{walk}", "delete-contents", "{A}.copy"],
     ["find", "{B}.copy", "-mindepth", "1", "-delete"]),
    ("remove", ["{walk}", "remove", "{A}"], ["rm", "-rf", "{B}"]),
]
REFERENCE = {"read and write bits": "chmod -R", "everything 0777": "chmod -R", "copy": "cp -a",
             "merge into a folder": "cp -a", "delete contents": "find -delete", "remove": "rm -rf"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--walk", required=True, help="path of the walk_bench program")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--shapes", default="wide,deep1100,deep10000")
    parser.add_argument("--before", help="walk_bench built from an earlier version, measured beside")
    args = parser.parse_args()

    _, floor, _ = run(args.walk, ["true"])
    print("peak memory of an empty program started the same way: %d KiB" % floor, flush=True)
    results = {}
    for shape in args.shapes.split(","):
        for number in range(args.runs):
            shutil.rmtree(ROOT, ignore_errors=True)
            remove_untimed(ROOT)
            trees = {"A": os.path.join(ROOT, "a"), "B": os.path.join(ROOT, "b")}
            if args.before:
                trees["C"] = os.path.join(ROOT, "c")
            for tree in trees.values():
                if shape == "wide":
                    make_wide(tree, 100000, 400)
                else:
                    make_chain(tree, int(shape[len("deep"):]))
                os.mkdir(tree + ".merged")
            for step, ours, theirs in STEPS:
                commands = [("ours", ours), ("theirs", theirs)]
                if args.before:
                    # On a third tree of its own.
                    commands.append(("before", [a.replace("{walk}", args.before).replace("{A}", "{C}")
                                                for a in ours]))
                # Alternate which goes first, so that neither always meets a warmer cache.
                if number % 2:
                    commands.reverse()
                for who, argv in commands:
                    for key, tree in trees.items():
                        argv = [a.replace("{%s}" % key, tree) for a in argv]
                    argv = [a.replace("{walk}", args.walk) for a in argv]
                    ms, kib, ok = run(args.walk, argv)
                    results.setdefault((shape, step, who), []).append((ms, kib, ok))
                    name = {"ours": "HXP", "theirs": REFERENCE[step], "before": "HXP before"}[who]
                    print("%s run %d, %s, %s: %.1f ms, %d KiB%s"
                          % (shape, number + 1, step, name, ms, kib, "" if ok else " (FAILED)"), flush=True)
            remove_untimed(ROOT)

    print()
    print("| tree | walk | HXP | system tool | time ratio |%s" % (" HXP before |" if args.before else ""))
    print("|---|---|---|---|---|%s" % ("---|" if args.before else ""))
    for shape in args.shapes.split(","):
        for step, _, _ in STEPS:
            ours = results[(shape, step, "ours")]
            theirs = results[(shape, step, "theirs")]

            def cell(measured):
                ms = statistics.median(m for m, _, _ in measured)
                kib = max(k for _, k, _ in measured)
                failed = "" if all(ok for _, _, ok in measured) else ", failed"
                return ms, "%.0f ms, %.1f MiB%s" % (ms, kib / 1024, failed)

            our_ms, our_text = cell(ours)
            their_ms, their_text = cell(theirs)
            before = " %s |" % cell(results[(shape, step, "before")])[1] if args.before else ""
            print("| %s | %s | %s | %s: %s | %.2f |%s"
                  % (shape, step, our_text, REFERENCE[step], their_text, our_ms / their_ms, before))
    print("peak memory of an empty program started the same way: %.1f MiB" % (floor / 1024))
    print("load average: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
