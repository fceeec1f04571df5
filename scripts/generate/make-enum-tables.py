#!/usr/bin/env python3
"""Generates src/core/EnumTables.cpp, the master table of enumeration names and values.

The list scripts/generate/enum-tables.txt fixes which enumerations are in the table and in what order.
Each entry takes its values either from that list or from the header enumeration marked with
a comment line directly above it:

    // enum-table: ShipFlightState
    enum FlightState { FLYING, DOCKING, ... };

An optional "prefix=XXX_" after the name strips that prefix from the value names. Enumerator
values may be omitted (previous plus one) or be integer expressions over literals and earlier
enumerators of the same enumeration (+ - | & ^ ~ << >> and parentheses).

Usage: make-enum-tables.py [--check] [--src DIR] [--list FILE] [--out FILE]
With --check nothing is written; the exit status is 1 when the output file is out of date.
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

MARKER = re.compile(r"^\s*//\s*enum-table:\s*(\w+)(?:\s+prefix=(\w+))?\s*$")
ENUM_HEAD = re.compile(r"\benum\b(?:\s+(?:class|struct))?(?:\s+\w+)?(?:\s*:\s*[\w:\s]+?)?\s*\{")
INT_SUFFIX = re.compile(r"(?<=[0-9a-fA-F])[uUlL]+\b")
EXPR_CHARS = re.compile(r"^[0-9a-fA-FxX\s()+\-|&^~<>]*$")


class GenError(Exception):
    pass


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def eval_value(expr, known, where):
    def name_value(m):
        name = m.group(0)
        if name in known:
            return str(known[name])
        raise GenError(f"{where}: unknown name '{name}' in '{expr}'")

    expr = INT_SUFFIX.sub("", expr.strip())
    # Numbers first (so hex digits are not taken for names), then names.
    parts = re.split(r"(0[xX][0-9a-fA-F]+|\b\d+\b)", expr)
    out = "".join(p if i % 2 else re.sub(r"[A-Za-z_]\w*", name_value, p) for i, p in enumerate(parts))
    if not EXPR_CHARS.match(out):
        raise GenError(f"{where}: cannot evaluate '{expr}'")
    try:
        value = eval(out, {"__builtins__": {}}, {})  # only digits and operators remain
    except Exception as e:
        raise GenError(f"{where}: cannot evaluate '{expr}': {e}")
    if not -2**31 <= value < 2**31:
        raise GenError(f"{where}: value {value} of '{expr}' does not fit 32 bits")
    return value


def parse_enum_body(body, prefix, where):
    items, known, nextValue = [], {}, 0
    for part in strip_comments(body).split(","):
        part = part.strip()
        if not part:
            continue
        name, _, expr = part.partition("=")
        name = name.strip()
        if not re.fullmatch(r"[A-Za-z_]\w*", name):
            raise GenError(f"{where}: bad enumerator '{part}'")
        value = eval_value(expr, known, where) if expr.strip() else nextValue
        known[name] = value
        nextValue = value + 1
        if prefix and name.startswith(prefix):
            name = name[len(prefix):]
        items.append((name, value))
    return items


def scan_headers(src):
    found = {}
    for dirpath, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".h", ".hpp")):
                continue
            path = os.path.join(dirpath, f)
            with open(path, encoding="utf-8") as fh:
                lines = fh.read().split("\n")
            for i, line in enumerate(lines):
                m = MARKER.match(line)
                if not m:
                    continue
                where = f"{os.path.relpath(path, ROOT)}:{i + 1}"
                rest = "\n".join(lines[i + 1:])
                head = ENUM_HEAD.match(rest.lstrip())
                if not head:
                    raise GenError(f"{where}: marker is not directly above an enum declaration")
                body = rest.lstrip()[head.end():]
                close = body.find("}")
                if close < 0:
                    raise GenError(f"{where}: enum without a closing brace")
                name = m.group(1)
                if name in found:
                    raise GenError(f"{where}: enumeration {name} is marked twice (also {found[name][1]})")
                found[name] = (parse_enum_body(body[:close], m.group(2), where), where)
    return found


def read_list(path):
    entries = []
    with open(path, encoding="utf-8") as fh:
        for n, line in enumerate(fh, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            where = f"{os.path.relpath(path, ROOT)}:{n}"
            name, colon, values = line.partition(":")
            name = name.strip()
            if not re.fullmatch(r"\w+", name):
                raise GenError(f"{where}: bad enumeration name '{name}'")
            items = None
            if colon:
                items = []
                for v in values.split(","):
                    fields = v.split()
                    if len(fields) != 2 or not re.fullmatch(r"-?\d+", fields[1]):
                        raise GenError(f"{where}: expected 'NAME value', got '{v.strip()}'")
                    items.append((fields[0], int(fields[1])))
            if any(e[0] == name for e in entries):
                raise GenError(f"{where}: {name} is listed twice")
            entries.append((name, items, where))
    return entries


def build_tables(src, listFile):
    marked = scan_headers(src)
    tables = []
    for name, items, where in read_list(listFile):
        if name in marked:
            codeItems, codeWhere = marked.pop(name)
            if items is not None and items != codeItems:
                raise GenError(f"{where}: values of {name} differ from {codeWhere}; cut them from the list")
            items = codeItems
        elif items is None:
            raise GenError(f"{where}: no header enumeration is marked '// enum-table: {name}'")
        tables.append((name, items))
    for name, (_, where) in marked.items():
        raise GenError(f"{where}: {name} is marked but not in {os.path.relpath(listFile, ROOT)}")
    return tables


def render(tables):
    out = [
        "// Generated by scripts/generate/make-enum-tables.py from scripts/generate/enum-tables.txt and the marked",
        "// enumerations of the headers; do not edit, run the script.",
        "",
        '#include "core/EnumTables.h"',
        "",
        "namespace {",
    ]
    for name, items in tables:
        out.append("")
        out.append(f"\tconst EnumItem ENUM_{name}[] = {{")
        out += [f'\t\t{{ "{n}", {v} }},' for n, v in items]
        out.append("\t\t{ nullptr, 0 },")
        out.append("\t};")
    out += ["", "} // namespace", "", "const EnumTable ENUM_TABLES[] = {"]
    out += [f'\t{{ "{name}", ENUM_{name} }},' for name, _ in tables]
    out += ["\t{ nullptr, nullptr },", "};", ""]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--src", default=os.path.join(ROOT, "src"))
    ap.add_argument("--list", default=os.path.join(ROOT, "scripts", "generate", "enum-tables.txt"))
    ap.add_argument("--out", default=os.path.join(ROOT, "src", "core", "EnumTables.cpp"))
    args = ap.parse_args()
    try:
        text = render(build_tables(args.src, args.list))
    except (GenError, OSError) as e:
        print(f"make-enum-tables: {e}", file=sys.stderr)
        return 2
    old = None
    if os.path.exists(args.out):
        with open(args.out, encoding="utf-8") as fh:
            old = fh.read()
    if args.check:
        if old != text:
            print(f"make-enum-tables: {args.out} is out of date; run scripts/generate/make-enum-tables.py", file=sys.stderr)
            return 1
        return 0
    if old != text:
        tmp = args.out + ".tmp"
        with open(tmp, "w", encoding="utf-8") as fh:
            fh.write(text)
        os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
