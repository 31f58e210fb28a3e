#!/usr/bin/python3
"""Checks the code's shape; prints each fault and fails if there is any.

- No file in src/ includes a header of a later pipeline stage. The folders are the stages, in the
  order data flows through them; a file may include headers of its own stage and of earlier ones
  only, so that each stage can be read (and tested) without the ones after it.
- Every test a comment or a Markdown file cites exists: a test file (`staged_file_test.cpp`) in
  tests/, a test (`PackTerrain.MagnitudeCodes`, or a gtest filter such as
  `GenerateMap.Classifies*`) among the TEST macros of tests/. Tests are found when the check runs,
  so new and renamed ones need no change here.
- The maps the batch runs (src/driver/batch.h) are the maps tools/mapgen/regions.py renders.
- src/CMakeLists.txt lists every source file of src/ but main.cpp, and nothing else.
"""
import fnmatch
import importlib.util
import pathlib
import re
import sys

sys.dont_write_bytecode = True

STAGES = ["core", "terrain_gen.h", "grid", "decode", "classify", "passes", "encode", "write",
          "pipeline", "driver", "web", "main.cpp"]


def stage(relative: pathlib.PurePath) -> int:
    return STAGES.index(relative.parts[0])


def include_faults(src: pathlib.Path) -> list[str]:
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
    return faults


COMMENT_MARKERS = {".h": "//", ".cpp": "//", ".js": "//", ".py": "#", ".sh": "#", ".cmake": "#",
                   ".txt": "#"}


def cited_text(root: pathlib.Path):
    """(path, line number, text) of every comment line and every Markdown line of the tree."""
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        if relative.parts[0].startswith((".", "build")) or not path.is_file():
            continue
        if path.suffix == ".md":
            marker = ""
        elif path.suffix in COMMENT_MARKERS:
            marker = COMMENT_MARKERS[path.suffix]
        else:
            continue
        try:
            lines = path.read_text().splitlines()
        except UnicodeDecodeError:
            continue
        for number, line in enumerate(lines, 1):
            at = line.find(marker) if marker else 0
            if at >= 0:
                yield relative, number, line[at:]


def citation_faults(root: pathlib.Path) -> list[str]:
    tests = root / "tests"
    test_files = {path.name for path in tests.rglob("*_test.*")}
    macro = re.compile(r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST)\(\s*(\w+)\s*,\s*(\w+)\s*\)")
    test_names = set()
    for path in tests.rglob("*.cpp"):
        test_names.update(f"{suite}.{name}" for suite, name in macro.findall(path.read_text()))
    suites = {name.split(".")[0] for name in test_names}
    # Types of src/ cited with a member (`GeneratorArgs.ImageBuffer`) are not tests.
    types = set()
    for path in (root / "src").rglob("*.h"):
        types.update(re.findall(r"\b(?:struct|class)\s+(\w+)", path.read_text()))

    file_citation = re.compile(r"\b(\w+_test\.(?:cpp|py))\b")
    test_citation = re.compile(r"\b([A-Z]\w*)\.(\*?[A-Z][\w*]*|\*[\w*]*[A-Za-z][\w*]*)")
    faults = []
    for path, number, text in cited_text(root):
        for name in file_citation.findall(text):
            if name not in test_files:
                faults.append(f"{path}:{number}: cites {name}, which is not in tests/")
        for suite, name in test_citation.findall(text):
            if suite in types and suite not in suites and not suite.endswith("Test"):
                continue
            pattern = f"{suite}.{name}"
            if not any(fnmatch.fnmatchcase(test, pattern) for test in test_names):
                faults.append(f"{path}:{number}: cites {pattern}, which matches no test")
    return faults


def map_list_faults(root: pathlib.Path) -> list[str]:
    batch = (root / "src" / "driver" / "batch.h").read_text()
    listed = re.search(r"\bmaps\s*=\s*\{(.*?)\};", batch, re.DOTALL)
    if listed is None:
        return ["src/driver/batch.h: no map list found"]
    batch_maps = re.findall(r'"(\w+)"', listed.group(1))
    loader = importlib.util.spec_from_file_location(
        "regions", root / "tools" / "mapgen" / "regions.py")
    regions = importlib.util.module_from_spec(loader)
    loader.loader.exec_module(regions)
    rendered = [region.name for region in regions.REGIONS]
    faults = []
    for name in sorted({name for name in batch_maps if batch_maps.count(name) > 1}):
        faults.append(f"src/driver/batch.h: {name} is listed twice")
    for name in sorted(set(batch_maps) - set(rendered)):
        faults.append(f"src/driver/batch.h: {name} is not rendered by tools/mapgen/regions.py")
    for name in sorted(set(rendered) - set(batch_maps)):
        faults.append(f"tools/mapgen/regions.py: {name} is not run by src/driver/batch.h")
    return faults


def source_list_faults(src: pathlib.Path) -> list[str]:
    listing = (src / "CMakeLists.txt").read_text()
    listed = set(re.findall(r"^\s*(\w+/\w+\.cpp)\)?\s*$", listing, re.MULTILINE))
    present = {path.relative_to(src).as_posix() for path in src.rglob("*.cpp")} - {"main.cpp"}
    faults = [f"src/CMakeLists.txt: {name} is not listed" for name in sorted(present - listed)]
    faults += [f"src/CMakeLists.txt: lists {name}, which is not in src/"
               for name in sorted(listed - present)]
    return faults


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src").resolve()
    root = src.parent
    faults = (include_faults(src) + citation_faults(root) + map_list_faults(root) +
              source_list_faults(src))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
