#!/usr/bin/env python3
"""Checks that the folders of src/ include one another in one direction only.

    usage: check-layers.py [ROOT]     (ROOT: the repository, by default the one holding this script)

A file under src/LAYER/ may include its own layer and the layers below it; src/main.cpp
any layer. Nothing under src/ includes tests/ or tools/. Files under tests/ (tests/support
too) may include any layer, "support/..." and other files of tests/; bench/ and tools/ any
layer and their own files. Only `#include "..."` lines are read. An include is resolved
first as a file next to the including one, else by its first path component: a layer
(src/LAYER/, or the build folder for generated headers such as "app/build_settings.hpp")
or "support" (tests/support/). One line per offending include, then exit status 1.
"""

import os
import re
import sys

# From the bottom: each layer may include only itself and the layers before it.
LAYERS = ["platform", "wire", "jobs", "startup", "ui", "app", "pages"]

# Where includes are read, below ROOT.
SCANNED = ["src", "tests", "bench", "tools"]
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".ipp", ".inl", ".tpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')


def is_source(name):
    # configure_file templates (build_settings.hpp.in) are sources too.
    return name.endswith(SOURCE_SUFFIXES) or name.endswith(tuple(s + ".in" for s in SOURCE_SUFFIXES))


class Area:
    """Where a file lies: `kind` is layer, main, src-other, support, tests, bench, tools or unknown;
    `name` is the folder as printed."""

    def __init__(self, kind, name, rank=None):
        self.kind, self.name, self.rank = kind, name, rank


def area_of(rel):
    """The area of ROOT-relative path `rel` (with "/" separators)."""
    parts = rel.split("/")
    top = parts[0]
    if top == "src":
        if len(parts) == 2 and parts[1] == "main.cpp":
            return Area("main", "src/main.cpp", len(LAYERS))
        if len(parts) >= 3 and parts[1] in LAYERS:
            return Area("layer", "src/" + parts[1], LAYERS.index(parts[1]))
        return Area("src-other", "/".join(parts[:2]) if len(parts) >= 3 else "src")
    if top == "tests":
        if len(parts) >= 3 and parts[1] == "support":
            return Area("support", "tests/support")
        return Area("tests", "/".join(parts[:2]) if len(parts) >= 3 else "tests")
    if top in ("bench", "tools"):
        return Area(top, "/".join(parts[:2]) if len(parts) >= 3 else top)
    return Area("unknown", os.path.dirname(rel) or rel)


def resolve(root, including_rel, include):
    """The area that `include` in file `including_rel` names, or an unknown area."""
    here = os.path.dirname(os.path.join(root, including_rel))
    candidate = os.path.normpath(os.path.join(here, include))
    if os.path.isfile(candidate):
        rel = os.path.relpath(candidate, root).replace(os.sep, "/")
        if not rel.startswith("../"):
            return area_of(rel)
    first = include.split("/")[0]
    if "/" in include and first in LAYERS:
        return Area("layer", "src/" + first, LAYERS.index(first))
    if "/" in include and first == "support":
        return Area("support", "tests/support")
    return Area("unknown", first)


def verdict(src, dst):
    """None when a file of area `src` may include one of area `dst`, else the end of the message."""
    if dst.kind == "unknown":
        return "which is neither a file next to it nor in a known folder (%s)" % ", ".join(LAYERS + ["support"])
    if src.kind in ("layer", "main"):
        if dst.kind in ("layer", "main"):
            return None if dst.rank <= src.rank else "which is above it"
        if dst.kind in ("support", "tests", "tools", "bench"):
            return "which code under src/ may not include"
        return "which is in no layer"
    if src.kind in ("tests", "support"):
        return None if dst.kind in ("layer", "support", "tests") else "which tests may not include"
    if src.kind in ("bench", "tools"):
        if dst.kind == "layer" or dst.kind == src.kind:
            return None
        return "which %s may not include" % src.kind
    return "which is in no layer"


def source_files(root):
    for top in SCANNED:
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "__pycache__")
            for name in sorted(files):
                if is_source(name):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print("usage: check-layers.py [ROOT]", file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(__file__), ".."))
    if not os.path.isdir(os.path.join(root, "src")):
        print("check-layers: no src/ folder in %s" % root, file=sys.stderr)
        return 2

    problems = []
    files = includes = 0
    for rel in source_files(root):
        files += 1
        src = area_of(rel)
        if src.kind == "src-other":
            problems.append("%s: in no layer; code lies in src/main.cpp or src/LAYER/, LAYER one of: %s"
                            % (rel, ", ".join(LAYERS)))
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                includes += 1
                include = match.group(1)
                dst = resolve(root, rel, include)
                why = verdict(src, dst) if src.kind != "src-other" else None
                if why:
                    problems.append('%s:%d: %s includes %s ("%s"), %s' % (rel, number, src.name, dst.name, include, why))

    for p in problems:
        print(p)
    if problems:
        print("check-layers: %d problem(s) in %d files" % (len(problems), files), file=sys.stderr)
        return 1
    print("check-layers: %d includes in %d files go downward through %s, then src/main.cpp"
          % (includes, files, " -> ".join(LAYERS)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
