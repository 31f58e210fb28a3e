#!/usr/bin/python3
"""Two terrain-gen builds on the shipped maps, alternately: CPU time and the outputs compared.

  bench/compare_batches.py BEFORE AFTER [rounds]   (default 11 rounds)

Each round runs BEFORE, then AFTER (the order swapped every other round), each in a folder of its
own holding a copy of resources/maps. Prints each build's user + system CPU per run (median, min,
max), AFTER's CPU over BEFORE's in each round (median and range), and checks that both wrote the
same bytes to every output and the same log lines apart from timestamps, the summary's seconds and
the lines only AFTER writes (given with --extra-prefix, default "Warning: ").
"""
import argparse
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def run(binary, work):
    maps = work / "resources" / "maps"
    for f in maps.iterdir():
        if not f.name.endswith(".png"):
            f.unlink()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([binary], cwd=work, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return (usage.ru_utime, usage.ru_stime), proc.returncode, out.read(), err.read()


def cpu_of(binary, work):
    return run(binary, work)


def log_lines(err, extra_prefix):
    lines = []
    for line in err.decode().splitlines():
        message = line[20:]  # "YYYY/MM/DD HH:MM:SS "
        if message.startswith(extra_prefix):
            continue
        message = re.sub(r"  \d+\.\d s  ", "  _ s  ", message)
        message = re.sub(r", \d+ warnings? below$", "", message)
        lines.append(message)
    return sorted(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("rounds", nargs="?", type=int, default=11)
    parser.add_argument("--extra-prefix", default="Warning: ")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="compare_batches_") as scratch:
        works = {}
        for side in ("before", "after"):
            work = pathlib.Path(scratch) / side
            shutil.copytree(ROOT / "resources" / "maps", work / "resources" / "maps")
            works[side] = work
        binaries = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
        cpu = {"before": [], "after": []}
        user = {"before": [], "after": []}
        system = {"before": [], "after": []}
        ratios = []
        results = {}
        for r in range(args.rounds):
            order = ("before", "after") if r % 2 == 0 else ("after", "before")
            this = {}
            for side in order:
                (u, sy), code, out, err = cpu_of(binaries[side], works[side])
                this[side] = u + sy
                user[side].append(u)
                system[side].append(sy)
                results[side] = (code, out, err)
            cpu["before"].append(this["before"])
            cpu["after"].append(this["after"])
            ratios.append(this["after"] / this["before"])
        for side in ("before", "after"):
            c = cpu[side]
            print(f"{side}: CPU median {statistics.median(c):.3f} s, min {min(c):.3f}, max {max(c):.3f}"
                  f" (user median {statistics.median(user[side]):.3f}, system "
                  f"{statistics.median(system[side]):.3f})")
        print(f"after / before CPU: median {statistics.median(ratios):.4f}, "
              f"range {min(ratios):.4f}-{max(ratios):.4f} ({args.rounds} rounds)")

        same = True
        for f in sorted((works["before"] / "resources" / "maps").iterdir()):
            other = works["after"] / "resources" / "maps" / f.name
            if not other.exists() or f.read_bytes() != other.read_bytes():
                print(f"DIFFERENT: {f.name}")
                same = False
        (bc, bo, be), (ac, ao, ae) = results["before"], results["after"]
        if bc != ac or bo != ao:
            print(f"DIFFERENT exit status or standard output: {bc} {ac}")
            same = False
        if log_lines(be, args.extra_prefix) != log_lines(ae, args.extra_prefix):
            print("DIFFERENT log lines")
            same = False
        print("outputs, exit status, standard output and log lines: " + ("the same" if same else "DIFFERENT"))
        return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
