#!/usr/bin/python3
"""Fails when a file in src/ includes a header of a later pipeline stage.

The folders are the stages, in the order data flows through them; a file may include headers of
its own stage and of earlier ones only, so that each stage can be read (and tested) without the
ones after it.
"""
import pathlib
import re
import sys

STAGES = ["core", "terrain_gen.h", "grid", "decode", "classify", "passes", "encode", "write",
          "pipeline", "driver", "main.cpp"]


def stage(relative: pathlib.PurePath) -> int:
    return STAGES.index(relative.parts[0])


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        own = path.relative_to(src)
        for target in include.findall(path.read_text()):
            if not (src / target).exists():
                faults.append(f"{own}: includes {target}, which is not in src/")
            elif stage(pathlib.PurePath(target)) > stage(own):
                faults.append(f"{own}: includes {target}, a later stage")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
