#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Holds the includes of src/ to the layering the README draws.

The README's block between "<!-- layering -->" and "<!-- /layering -->" lists each folder with
the folders it builds on directly ("document -> templates settings"). A file may include its own
folder and anything its folder reaches through that list; widget headers only where the list
marks the folder "(widgets)". Exits 1 and names every include that runs against it.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def read_layering(readme):
    text = readme.read_text(encoding="utf-8")
    block = re.search(r"<!-- layering -->(.*?)<!-- /layering -->", text, re.S)
    if not block:
        sys.exit("check-layering: the README has no layering block")
    direct, widgets = {}, set()
    for line in block.group(1).splitlines():
        m = re.match(r"\s*([a-z]+)\s*->\s*(.*)$", line)
        if not m:
            continue
        folder, rest = m.group(1), m.group(2)
        if "(widgets)" in rest:
            widgets.add(folder)
        direct[folder] = [w for w in re.findall(r"[a-z]+", rest.replace("(widgets)", ""))
                          if w != "qt"]
    return direct, widgets


def reachable(direct):
    reach = {}

    def visit(folder, seen):
        if folder in seen:
            sys.exit(f"check-layering: the layering runs in a circle through {folder}")
        if folder not in reach:
            below = set()
            for lower in direct.get(folder, []):
                if lower not in direct:
                    sys.exit(f"check-layering: {folder} builds on {lower}, which has no line")
                below |= {lower} | visit(lower, seen | {folder})
            reach[folder] = below
        return reach[folder]

    for folder in direct:
        visit(folder, set())
    return reach


def widget_headers():
    names = set()
    for base in pathlib.Path("/usr/include").glob("*/qt6/QtWidgets"):
        names |= {p.name for p in base.iterdir()}
    names.add("QtWidgets")
    return names


def main():
    direct, widgets = read_layering(ROOT / "README.md")
    reach = reachable(direct)
    widget_names = widget_headers()
    src = ROOT / "src"
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in direct:
            faults.append(f"{path.relative_to(ROOT)}: the folder {folder} is not in the README")
            continue
        allowed = reach[folder] | {folder}
        text = path.read_text(encoding="utf-8")
        for m in INCLUDE.finditer(text):
            kind, name = m.group(1), m.group(2)
            line = text.count("\n", 0, m.start()) + 1
            where = f"{path.relative_to(ROOT)}:{line}"
            if kind == '"' and "/" in name:
                target = name.split("/")[0]
                if target in direct and target not in allowed:
                    faults.append(f"{where}: {folder} may not include {name}")
            elif kind == "<":
                header = name.split("/")[-1] if name.startswith("QtWidgets/") else name
                if (header in widget_names or name.startswith("QtWidgets/")) and \
                        folder not in widgets:
                    faults.append(f"{where}: {folder} may not include the widget header {name}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layering: {len(faults)} include(s) against the README's layering")
        return 1
    print(f"check-layering: {len(direct)} folders, every include follows the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())
