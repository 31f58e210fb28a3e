#!/usr/bin/python3
"""Two terrain-gen builds on the shipped maps, alternately: CPU time and the outputs compared.

  bench/compare_batches.py BEFORE AFTER [rounds] [--control COPY]   (default 11 rounds)

Each round runs BEFORE and AFTER (and COPY, a copy of BEFORE, when given), the order rotated every
round, each in a folder of its own holding a copy of resources/maps. Prints each build's user +
system CPU per run (median, min, max; user and system apart), each build's CPU over BEFORE's in
the same round (median and range; COPY's shows what the machine's noise alone gives), and checks
that BEFORE and AFTER wrote the same bytes to every output, the same exit status and standard
output, and the same log lines apart from timestamps, the summary's seconds, a summary's count of
warnings and the lines only AFTER writes (given with --extra-prefix, default "Warning: ").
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
    """(user, system) CPU seconds, exit status, standard output and error of one run in `work`."""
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


def log_lines(err, extra_prefix):
    lines = []
    for line in err.decode().splitlines():
        message = line[20:]  # after "YYYY/MM/DD HH:MM:SS "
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
    parser.add_argument("--control")
    parser.add_argument("--extra-prefix", default="Warning: ")
    args = parser.parse_args()
    sides = {"before": args.before, "after": args.after}
    if args.control:
        sides["control"] = args.control
    names = list(sides)
    with tempfile.TemporaryDirectory(prefix="compare_batches_") as scratch:
        works = {}
        for side in names:
            work = pathlib.Path(scratch) / side
            shutil.copytree(ROOT / "resources" / "maps", work / "resources" / "maps")
            works[side] = work
        user = {side: [] for side in names}
        system = {side: [] for side in names}
        ratios = {side: [] for side in names}
        results = {}
        for r in range(args.rounds):
            order = names[r % len(names):] + names[:r % len(names)]
            if r // len(names) % 2:
                order.reverse()
            cpu = {}
            for side in order:
                (u, s), code, out, err = run(os.path.abspath(sides[side]), works[side])
                user[side].append(u)
                system[side].append(s)
                cpu[side] = u + s
                results[side] = (code, out, err)
            for side in names:
                ratios[side].append(cpu[side] / cpu["before"])
        for side in names:
            total = [u + s for u, s in zip(user[side], system[side])]
            print(f"{side}: CPU median {statistics.median(total):.3f} s, min {min(total):.3f}, "
                  f"max {max(total):.3f} (user median {statistics.median(user[side]):.3f}, "
                  f"system {statistics.median(system[side]):.3f})")
        for side in names[1:]:
            print(f"{side} / before CPU: median {statistics.median(ratios[side]):.4f}, range "
                  f"{min(ratios[side]):.4f}-{max(ratios[side]):.4f} ({args.rounds} rounds)")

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
        print("outputs, exit status, standard output and log lines: " +
              ("the same" if same else "DIFFERENT"))
        return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
