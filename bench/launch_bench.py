#!/usr/bin/env python3
"""Start-up cost of Bootrun. Two figures, each against the installer stand-in alone:
1. the time from starting Bootrun to the start of the installer it launches, against starting the
   installer directly (medians and their ratio);
2. the whole run of `Bootrun --wait` with a no-op installer, start to exit, against the whole run of
   the installer alone (medians of the wall time, and of the CPU time the processes used, which
   depends less on what else the machine is doing);
3. the whole run of an empty program linked against the launcher's shared libraries (what loading
   them costs before any code of the launcher runs), so that the launcher's own share can be split
   into that part and the rest.

Runs inside the test sandbox (it writes the installer fixtures under /var/lib/Quorvex,
/usr/local/Quorvex and /tmp); use bench/run, which enters the sandbox first.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import time

INSTALLER_FOLDER = "/usr/local/Quorvex/QvTOVR/V1"
METADATA_FOLDER = "/var/lib/Quorvex/TOVR"


def read_start_times(path):
    """The "mono_ns" field of every record the installer stand-in appended to path."""
    starts = []
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    while pos < len(data):
        end = data.index(b"\n", pos)
        _, count = data[pos:end].split()
        pos = end + 1
        for _ in range(int(count)):
            end = data.index(b"\n", pos)
            key, length = data[pos:end].split()
            pos = end + 1
            value = data[pos:pos + int(length)]
            pos += int(length) + 1
            if key == b"mono_ns":
                starts.append(int(value))
    return starts


def measure(argv, env, record_file, runs):
    """Nanoseconds from just before each start of argv to the stand-in's own start."""
    if os.path.exists(record_file):
        os.remove(record_file)
    launched = []
    for _ in range(runs):
        launched.append(time.monotonic_ns())
        subprocess.run(argv, env=env, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    starts = read_start_times(record_file)
    if len(starts) != runs:
        raise SystemExit(f"expected {runs} installer records, found {len(starts)}")
    return [s - l for s, l in zip(starts, launched)]


def whole_runs(argv, env, runs):
    """Wall time and CPU time (user + system, of the process and its children) of each whole run."""
    walls = []
    cpus = []
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic_ns()
        subprocess.run(argv, env=env, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        walls.append(time.monotonic_ns() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1e9)
    return walls, cpus


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release", help="build folder (default: build/release)")
    parser.add_argument("--runs", type=int, default=200)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    bundle = "/tmp/bench-bundle"
    shutil.rmtree(bundle, ignore_errors=True)
    os.makedirs(bundle)
    shutil.copy2(os.path.join(build, "bootrun", "Bootrun"), bundle)
    shutil.copytree(os.path.join(os.path.dirname(__file__), "..", "bootrun", "SetupRes"),
                    os.path.join(bundle, "SetupRes"))
    os.makedirs(METADATA_FOLDER, exist_ok=True)
    with open(os.path.join(METADATA_FOLDER, "tovr.conf"), "w") as f:
        f.write('{"Version": "1.16"}\n')
    os.makedirs(INSTALLER_FOLDER, exist_ok=True)
    installer = os.path.join(INSTALLER_FOLDER, "Installer")
    shutil.copy2(os.path.join(build, "standins", "bin", "installer"), installer)

    record_file = "/tmp/bench-installer-records"
    env = dict(os.environ, QV_INSTALLER_LOG=record_file, LANG="en_US.UTF-8")

    # One warm-up run of each so that the first measured run does not pay for cold caches.
    measure([installer], env, record_file, 1)
    measure([os.path.join(bundle, "Bootrun"), "--wait"], env, record_file, 1)

    direct = measure([installer], env, record_file, args.runs)
    through = measure([os.path.join(bundle, "Bootrun"), "--wait"], env, record_file, args.runs)

    direct_ms = statistics.median(direct) / 1e6
    through_ms = statistics.median(through) / 1e6
    print(f"runs: {args.runs}, load average before: {os.getloadavg()[0]:.1f}")
    print(f"installer started directly:      median {direct_ms:.3f} ms")
    print(f"installer started through Bootrun: median {through_ms:.3f} ms")
    print(f"ratio (Bootrun / direct): {through_ms / direct_ms:.1f}")

    alone_wall, alone_cpu = whole_runs([installer], env, args.runs)
    whole_wall, whole_cpu = whole_runs([os.path.join(bundle, "Bootrun"), "--wait"], env, args.runs)
    median = lambda values: statistics.median(values) / 1e6
    print(f"whole run of the installer alone: median {median(alone_wall):.3f} ms wall, "
          f"{median(alone_cpu):.3f} ms CPU")
    print(f"whole run of Bootrun --wait:      median {median(whole_wall):.3f} ms wall, "
          f"{median(whole_cpu):.3f} ms CPU")
    print(f"Bootrun's own share: {median(whole_wall) - median(alone_wall):.3f} ms wall, "
          f"{median(whole_cpu) - median(alone_cpu):.3f} ms CPU")

    floor = os.path.join(build, "bench", "launch_floor")
    floor_wall, floor_cpu = whole_runs([floor], env, args.runs)
    print(f"whole run of an empty program with the launcher's libraries: median {median(floor_wall):.3f} ms "
          f"wall, {median(floor_cpu):.3f} ms CPU")
    print(f"Bootrun's share beyond loading its libraries: "
          f"{median(whole_wall) - median(alone_wall) - median(floor_wall):.3f} ms wall, "
          f"{median(whole_cpu) - median(alone_cpu) - median(floor_cpu):.3f} ms CPU")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
