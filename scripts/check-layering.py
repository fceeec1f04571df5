#!/usr/bin/env python3
"""Checks that every source file under src/ includes only headers of its own subsystem or of
subsystems before it in the link order.

    check-layering.py <src folder> <subsystem>...

The subsystems are the folders of KX_SUBSYSTEMS in link order (CMake passes the list); "a+b" names
folders that form one subsystem's library together and may include each other. A file
belongs to the longest listed folder that holds it, and an include "x/y/Z.h" names the longest
listed folder that is a prefix of its path; includes that name no listed folder (a program's own
"Local.h", system headers) are not checked. Exits 1 and names every offending line otherwise.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")


def owner(path, subsystems):
    """The longest listed folder that path lies in, or None."""
    best = None
    for folder in subsystems:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = argv[1]
    rank = {}
    for i, group in enumerate(argv[2:]):
        for folder in group.split("+"):
            rank[folder] = i
    subsystems = list(rank)
    faults = []
    for top, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(top, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            mine = owner(relative, subsystems)
            if mine is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    theirs = owner(match.group(1), subsystems)
                    if theirs is not None and rank[theirs] > rank[mine]:
                        faults.append(f'{os.path.join(src, relative)}:{number}: {mine} includes "{match.group(1)}" of {theirs}, '
                                      f"which comes after it in KX_SUBSYSTEMS")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) reach up the layers: move the code down, or have the higher "
              "layer fill in a callback, signal or interface", file=sys.stderr)
        return 1
    print(f"layering: {len(argv) - 2} subsystems, no include reaches up")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
