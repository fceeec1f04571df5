#!/usr/bin/env python3
"""Checks that only the tests that draw hold a resource lock, and only the display's.

The tests labelled "gl" or "scenario" share one virtual display and take turns at it through the
lock "display"; every other test runs beside the rest. A lock anywhere else (a mistyped property
list once gave every plain unit test one lock, so they ran one at a time) fails the check.

Usage: check-test-locks.py <build dir>    (asks ctest for the test list)
       check-test-locks.py --json <file>   (a list as ctest --show-only=json-v1 writes it)
"""
import json
import subprocess
import sys

DISPLAY_LABELS = {"gl", "scenario"}
DISPLAY_LOCK = "display"


def load(argv):
    if len(argv) == 3 and argv[1] == "--json":
        with open(argv[2], encoding="utf-8") as f:
            return json.load(f)
    if len(argv) != 2:
        sys.exit(__doc__)
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=argv[1], check=True,
                         stdout=subprocess.PIPE).stdout
    return json.loads(out)


def properties(test):
    return {p.get("name"): p.get("value") for p in test.get("properties", [])}


def as_list(value):
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


def main(argv):
    tests = load(argv).get("tests", [])
    faults = []
    locked = 0
    for test in tests:
        props = properties(test)
        locks = as_list(props.get("RESOURCE_LOCK"))
        if not locks:
            continue
        locked += 1
        labels = set(as_list(props.get("LABELS")))
        name = test.get("name", "?")
        if not labels & DISPLAY_LABELS:
            faults.append(f"{name}: holds the lock(s) {locks} but is not labelled for the display")
        elif locks != [DISPLAY_LOCK]:
            faults.append(f"{name}: holds the lock(s) {locks}; the display's is \"{DISPLAY_LOCK}\"")
    for fault in faults:
        print(fault)
    print(f"{len(tests)} tests, {locked} holding a lock, {len(faults)} fault(s)")
    return 1 if faults or not tests else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
