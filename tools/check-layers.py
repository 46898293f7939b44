#!/usr/bin/env python3
"""Checks that each folder of the program includes and links only the folders on its list.

    usage: check-layers.py [ROOT]     (ROOT: the repository, by default the one holding this script)

The folders are those of ALLOWED: src/LAYER/ for each layer, src/main.cpp, and guard/ (a
program of its own beside src/). A folder may use itself and the folders ALLOWED lists for
it, and nothing else of ours: no other folder of src/ or guard/ (not even one that lies
"below" it in another's list), nor tests/, tools/, bench/ or fuzz/. Files under tests/
(tests/support too) may use any layer, guard/, "support/..." and other files of tests/;
bench/ and tools/ any layer and their own files.

Two kinds of use are read:
  - `#include "..."` lines of the sources below src/, guard/, tests/, bench/ and tools/. An
    include is resolved first as a file next to the including one, else by its first path
    component: a layer (src/LAYER/, or the build folder for generated headers such as
    "app/build_settings.hpp"), "guard" or "support" (tests/support/).
  - the links of the CMake files below src/ and guard/: target_link_libraries(TARGET ...) and
    zarured_layer(NAME ... LINKS ...). A target belongs to the folder whose CMake file defines
    it (add_library, add_executable, zarured_layer, zarured_add_test); in src/CMakeLists.txt,
    the executable built from main.cpp is src/main.cpp and the others are the shared root every
    folder may link. Targets defined nowhere in the repository's own folders (Boost::json,
    OpenSSL::SSL) or in cmake/ (the Dear ImGui glue) are outside, free to link; links named
    through variables or generator expressions are not followed.
One line per offending include or link, as FILE:LINE, then exit status 1.
"""

import os
import re
import sys

# What each folder may use besides itself, includes and links alike.
ALLOWED = {
    "platform": [],
    "wire": ["platform"],
    "jobs": ["wire", "platform"],
    "startup": ["jobs", "platform"],
    "ui": ["platform"],
    "app": ["ui", "jobs", "wire", "platform"],
    "pages": ["app", "ui", "jobs", "wire", "platform"],
    "main": ["pages", "app", "ui", "startup", "platform"],
    "guard": ["wire", "platform"],
}
# The folders of src/ (an include "LAYER/..." names one), and where each folder lies.
LAYERS = [name for name in ALLOWED if name not in ("main", "guard")]
PLACE = dict({name: "src/" + name for name in LAYERS}, main="src/main.cpp", guard="guard")

# Where includes are read, below ROOT; and where CMake files are read for targets.
SCANNED = ["src", "guard", "tests", "bench", "tools"]
CMAKE_SCANNED = ["cmake", "src", "guard", "tests", "bench", "tools", "fuzz"]
# Where links are checked.
LINKS_CHECKED = ("src", "guard")
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".ipp", ".inl", ".tpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
# CMake commands that define a target named by their first argument.
DEFINERS = ("add_library", "add_executable", "zarured_layer", "zarured_add_test")
# Words of target_link_libraries and zarured_layer that are not libraries.
LINK_WORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES",
              "debug", "optimized", "general"}
LAYER_WORDS = {"SOURCES", "LINKS"}


def is_source(name):
    # configure_file templates (build_settings.hpp.in) are sources too.
    return name.endswith(SOURCE_SUFFIXES) or name.endswith(tuple(s + ".in" for s in SOURCE_SUFFIXES))


def is_cmake(name):
    return name == "CMakeLists.txt" or name.endswith(".cmake")


class Area:
    """Where a file or a target lies: `kind` is folder (`name` one of ALLOWED), src-root,
    src-other, support, tests, bench, tools, fuzz, outside or unknown; `shown` is how it is printed."""

    def __init__(self, kind, name, shown=None):
        self.kind, self.name, self.shown = kind, name, shown or name


def folder(name):
    return Area("folder", name, PLACE[name])


def area_of(rel):
    """The area of ROOT-relative path `rel` (with "/" separators)."""
    parts = rel.split("/")
    top = parts[0]
    if top == "src":
        if len(parts) == 2 and parts[1] == "main.cpp":
            return folder("main")
        if len(parts) >= 3 and parts[1] in LAYERS:
            return folder(parts[1])
        if len(parts) == 2 and is_cmake(parts[1]):
            return Area("src-root", "src")
        return Area("src-other", "/".join(parts[:2]) if len(parts) >= 3 else "src")
    if top == "guard" and len(parts) >= 2:
        return folder("guard")
    if top == "tests":
        if len(parts) >= 3 and parts[1] == "support":
            return Area("support", "tests/support")
        return Area("tests", "/".join(parts[:2]) if len(parts) >= 3 else "tests")
    if top in ("bench", "tools", "fuzz"):
        return Area(top, "/".join(parts[:2]) if len(parts) >= 3 else top)
    if top == "cmake" or (len(parts) == 1 and is_cmake(top)):
        return Area("outside", rel)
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
    if "/" in include and (first in LAYERS or first == "guard"):
        return folder(first)
    if "/" in include and first == "support":
        return Area("support", "tests/support")
    return Area("unknown", first)


def list_of(name):
    allowed = ALLOWED[name]
    return ", ".join(PLACE[n] for n in allowed) if allowed else "none"


def verdict(src, dst, verb="includes"):
    """None when a file (or target) of area `src` may use one of area `dst`, else the end of the message."""
    may = "include" if verb == "includes" else "link"
    if dst.kind == "unknown":
        return "which is neither a file next to it nor in a known folder (%s)" % ", ".join(
            LAYERS + ["guard", "support"])
    if src.kind == "folder":
        if dst.kind == "folder":
            if dst.name == src.name or dst.name in ALLOWED[src.name]:
                return None
            return "which is not among the folders it may use: %s" % list_of(src.name)
        if dst.kind in ("src-root", "outside"):
            return None
        if dst.kind in ("support", "tests", "tools", "bench", "fuzz"):
            return "which code under %s may not %s" % ("guard/" if src.name == "guard" else "src/", may)
        return "which is in no layer"
    if src.kind == "src-root":
        return None if dst.kind in ("src-root", "outside") else "which the shared root of src/ may not %s" % may
    if src.kind in ("tests", "support"):
        if dst.kind in ("support", "tests") or (dst.kind == "folder" and dst.name != "main"):
            return None
        return "which tests may not include"
    if src.kind in ("bench", "tools"):
        if (dst.kind == "folder" and dst.name in LAYERS) or dst.kind == src.kind:
            return None
        return "which %s may not include" % src.kind
    return "which is in no layer"


def files_below(root, tops, wanted):
    for top in tops:
        base = os.path.join(root, top)
        for here, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "__pycache__")
            for name in sorted(files):
                if wanted(name):
                    yield os.path.relpath(os.path.join(here, name), root).replace(os.sep, "/")


# CMake's syntax, as far as commands and their arguments go: comments (also #[[ ]]),
# quoted arguments, parentheses nested inside a command.
BRACKET_COMMENT = re.compile(r"#\[(=*)\[")
UNQUOTED_END = re.compile(r'[\s()#"]')


def cmake_commands(text):
    """Each command invocation of CMake text: (name, line, [(argument, line), ...])."""
    tokens = []
    i, line, n = 0, 1, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c.isspace():
            i += 1
        elif c == "#":
            bracket = BRACKET_COMMENT.match(text, i)
            if bracket:
                end = text.find("]" + bracket.group(1) + "]", bracket.end())
                end = n if end < 0 else end + len(bracket.group(1)) + 2
            else:
                end = text.find("\n", i)
                end = n if end < 0 else end
            line += text.count("\n", i, end)
            i = end
        elif c in "()":
            tokens.append((c, line))
            i += 1
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            tokens.append(("arg", text[i + 1:j], line))
            line += text.count("\n", i, j)
            i = j + 1
        else:
            end = UNQUOTED_END.search(text, i)
            j = n if end is None else end.start()
            tokens.append(("arg", text[i:j], line))
            i = j
    k = 0
    while k < len(tokens):
        token = tokens[k]
        if token[0] == "arg" and k + 1 < len(tokens) and tokens[k + 1][0] == "(":
            name, at, depth, args = token[1], token[2], 1, []
            k += 2
            while k < len(tokens) and depth:
                kind = tokens[k][0]
                if kind == "(":
                    depth += 1
                elif kind == ")":
                    depth -= 1
                else:
                    args.append((tokens[k][1], tokens[k][2]))
                k += 1
            yield name.lower(), at, args
        else:
            k += 1


def is_plain(word):
    """A name written out, not one made of variables or generator expressions."""
    return "${" not in word and "$<" not in word and not word.startswith("-")


def read_cmake(root):
    """The CMake files read: {rel: [commands]}, and the area of each target defined in them."""
    commands = {}
    for rel in ["CMakeLists.txt"] + list(files_below(root, CMAKE_SCANNED, is_cmake)):
        path = os.path.join(root, rel)
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                commands[rel] = list(cmake_commands(f.read()))
    targets, aliases = {}, {}
    for rel, found in commands.items():
        here = area_of(rel)
        for name, _, args in found:
            if name not in DEFINERS or not args or not is_plain(args[0][0]):
                continue
            words = [a for a, _ in args]
            if name == "add_library" and len(words) >= 3 and words[1] == "ALIAS":
                aliases[words[0]] = words[2]
            elif here.kind == "src-root" and "main.cpp" in words[1:]:
                targets[words[0]] = folder("main")
            else:
                targets[words[0]] = here
    for alias, real in aliases.items():
        targets[alias] = targets.get(real, Area("outside", real))
    return commands, targets


def links(rel, found, targets):
    """The links of one CMake file: (line, the linking target's area, linked target)."""
    here = area_of(rel)
    for name, _, args in found:
        if not args:
            continue
        target = args[0][0]
        if name == "target_link_libraries":
            items = args[1:]
        elif name == "zarured_layer":
            items, taking = [], False
            for word, at in args[1:]:
                if word in LAYER_WORDS:
                    taking = word == "LINKS"
                elif taking:
                    items.append((word, at))
        else:
            continue
        if not is_plain(target):
            continue
        owner = targets.get(target, here)
        for word, at in items:
            if word not in LINK_WORDS and is_plain(word):
                yield at, owner, word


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
    for rel in files_below(root, SCANNED, is_source):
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
                    problems.append('%s:%d: %s includes %s ("%s"), %s' % (rel, number, src.shown, dst.shown, include, why))

    commands, targets = read_cmake(root)
    cmake_files = link_count = 0
    for rel, found in commands.items():
        if rel.split("/")[0] not in LINKS_CHECKED:
            continue
        cmake_files += 1
        for number, owner, linked in links(rel, found, targets):
            link_count += 1
            dst = targets.get(linked, Area("outside", linked))
            why = verdict(owner, dst, "links")
            if why:
                problems.append("%s:%d: %s links %s (%s), %s" % (rel, number, owner.shown, dst.shown, linked, why))

    for p in problems:
        print(p)
    if problems:
        print("check-layers: %d problem(s) in %d sources and %d CMake files" % (len(problems), files, cmake_files),
              file=sys.stderr)
        return 1
    print("check-layers: %d includes in %d files and %d links in %d CMake files keep to each folder's list"
          % (includes, files, link_count, cmake_files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
