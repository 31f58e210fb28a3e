#!/usr/bin/python3
"""Two terrain-gen builds on the shipped maps, alternately: wall and CPU time, and the outputs compared.

  bench/compare_batches.py BEFORE AFTER [rounds] [--runs N] [--warmup [N]] [--control COPY]
  (default 11 rounds of 1 run each, no warm-up)

Each round runs BEFORE and AFTER (and COPY, a copy of BEFORE, when given), the order rotated every
round, each in a folder of its own holding a copy of resources/maps: per build N warm-up runs (not
counted; a bare --warmup is one) and then --runs measured ones, back to back. A run's wall time is
taken around the process, from its start to its exit; its CPU time (user + system) is the kernel's.
Prints per round each build's wall and CPU time (the median of its runs in the round) and its ratio
to BEFORE's; then each build's figures over all its runs (median, min, max; CPU also as user and
system apart), and each build's wall and CPU over BEFORE's in the same round (median, range and
middle half over the rounds; COPY's shows what the machine's noise alone gives). Last it checks
that BEFORE and AFTER wrote the same bytes to every output (in their last run), the same exit
status and standard output, and the same log lines apart from timestamps, the summary's seconds,
a summary's count of warnings and the lines only AFTER writes (given with --extra-prefix, default
"Warning: ").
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
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def run(binary, work):
    """Wall seconds, (user, system) CPU seconds, exit status, standard output and error of one run
    in `work`."""
    maps = work / "resources" / "maps"
    for f in maps.iterdir():
        if not f.name.endswith(".png"):
            f.unlink()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen([binary], cwd=work, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return wall, (usage.ru_utime, usage.ru_stime), proc.returncode, out.read(), err.read()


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


def spread(values):
    """Median, range and middle half (first to third quartile) of `values`."""
    low = high = values[0]
    if len(values) > 1:
        low, _, high = statistics.quantiles(values, n=4, method="inclusive")
    return (f"median {statistics.median(values):.4f}, range {min(values):.4f}-{max(values):.4f}, "
            f"middle half {low:.4f}-{high:.4f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("rounds", nargs="?", type=int, default=11)
    parser.add_argument("--runs", type=int, default=1, help="measured runs of each build a round")
    parser.add_argument("--warmup", type=int, nargs="?", const=1, default=0,
                        help="runs of each build before a round's measured ones")
    parser.add_argument("--control")
    parser.add_argument("--extra-prefix", default="Warning: ")
    args = parser.parse_args()
    if args.rounds < 1 or args.runs < 1 or args.warmup < 0:
        parser.error("rounds and --runs must be at least 1, --warmup at least 0")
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
        wall = {side: [] for side in names}
        user = {side: [] for side in names}
        system = {side: [] for side in names}
        ratios = {what: {side: [] for side in names} for what in ("wall", "CPU")}
        results = {}
        for r in range(args.rounds):
            order = names[r % len(names):] + names[:r % len(names)]
            if r // len(names) % 2:
                order.reverse()
            figures = {}
            for side in order:
                for _ in range(args.warmup):
                    run(os.path.abspath(sides[side]), works[side])
                walls, cpus = [], []
                for _ in range(args.runs):
                    w, (u, s), code, out, err = run(os.path.abspath(sides[side]), works[side])
                    wall[side].append(w)
                    user[side].append(u)
                    system[side].append(s)
                    walls.append(w)
                    cpus.append(u + s)
                    results[side] = (code, out, err)
                figures[side] = {"wall": statistics.median(walls), "CPU": statistics.median(cpus)}
            line = []
            for what, digits in (("wall", 4), ("CPU", 3)):
                parts = []
                for side in names:
                    ratio = figures[side][what] / figures["before"][what]
                    ratios[what][side].append(ratio)
                    parts.append(f"{side} {figures[side][what]:.{digits}f}" +
                                 (f" ({ratio:.3f})" if side != "before" else ""))
                line.append(f"{what} s " + " ".join(parts))
            print(f"round {r + 1:2d}: " + ";  ".join(line), flush=True)
        runs = args.rounds * args.runs
        for side in names:
            total = [u + s for u, s in zip(user[side], system[side])]
            print(f"{side}: wall median {statistics.median(wall[side]):.4f} s, "
                  f"min {min(wall[side]):.4f}, max {max(wall[side]):.4f} ({runs} runs)")
            print(f"{side}: CPU median {statistics.median(total):.3f} s, min {min(total):.3f}, "
                  f"max {max(total):.3f} (user median {statistics.median(user[side]):.3f}, "
                  f"system {statistics.median(system[side]):.3f})")
        for side in names[1:]:
            for what in ("wall", "CPU"):
                print(f"{side} / before {what}: {spread(ratios[what][side])} ({args.rounds} rounds)")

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
