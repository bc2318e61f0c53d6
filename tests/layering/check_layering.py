#!/usr/bin/env python3
"""Fails when a source file includes from a folder, a Qt module or a library
that its folder may not use. The rules are the folder table of the top-level
README: its "may use" column, read here, is the rule itself.

Usage: check_layering.py SOURCE_DIR QT_HEADERS_DIR
"""
import pathlib
import re
import sys

# Libraries named in the table, by the header that brings them in.
LIBRARY_HEADERS = {"ftdi.h": "libftdi1", "libusb.h": "libusb", "sodium.h": "libsodium", "zip.h": "libzip"}
QT_MODULES = {"QtCore": "Qt Core", "QtGui": "Qt Gui", "QtWidgets": "Qt Widgets",
              "QtNetwork": "Qt Network", "QtTest": "Qt Test"}
# A module brings those below it.
QT_IMPLIES = {"Qt Widgets": {"Qt Gui", "Qt Core"}, "Qt Gui": {"Qt Core"}, "Qt Network": {"Qt Core"},
              "Qt Test": {"Qt Core"}}
EVERYTHING_ABOVE = "everything above"
SOURCE_SUFFIXES = {".cpp", ".h", ".in"}


def read_table(readme):
    """Folder -> set of what it may use, in table order."""
    rows = {}
    for line in readme.read_text(encoding="utf-8").splitlines():
        match = re.match(r"\|\s*`([a-z0-9_/.-]+/)`\s*\|[^|]*\|([^|]*)\|", line)
        if not match:
            continue
        folder = match.group(1).rstrip("/")
        uses = {item.strip() for item in match.group(2).split(",") if item.strip() not in ("", "–", "-")}
        if EVERYTHING_ABOVE in uses:
            uses.discard(EVERYTHING_ABOVE)
            for above, above_uses in rows.items():
                uses |= {above} | above_uses
        for module in list(uses):
            uses |= QT_IMPLIES.get(module, set())
        rows[folder] = uses
    return rows


def owner(path, rows):
    """The table row a folder path belongs to: the nearest listed ancestor."""
    parts = pathlib.PurePosixPath(path).parts
    for length in range(len(parts), 0, -1):
        candidate = "/".join(parts[:length])
        if candidate in rows:
            return candidate
    return None


def qt_module(header, qt_headers):
    for directory, module in QT_MODULES.items():
        if (qt_headers / directory / header).exists():
            return module
    return None


def check(source_dir, qt_headers):
    rows = read_table(source_dir / "README.md")
    if not rows:
        return ["README.md: no folder table found"]
    problems = []
    for folder in rows:
        for path in sorted((source_dir / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(source_dir).as_posix()
            row = owner(str(pathlib.PurePosixPath(relative).parent), rows)
            if row != folder:
                continue  # a sub-folder with a row of its own
            allowed = rows[row] | {row}
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
                if not match:
                    continue
                kind, name = match.groups()
                if kind == '"':
                    if "/" not in name:
                        continue  # beside the file (generated or local)
                    target = owner(str(pathlib.PurePosixPath(name).parent), rows)
                    if target is not None and target not in allowed:
                        problems.append(f"{relative}:{number}: {row}/ may not use {target}/ ({name})")
                    continue
                need = LIBRARY_HEADERS.get(name) or (qt_module(name, qt_headers) if name.startswith("Q") else None)
                if need and need not in allowed:
                    problems.append(f"{relative}:{number}: {row}/ may not use {need} (<{name}>)")
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]))
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layering: {len(problems)} include(s) against the folder table in README.md", file=sys.stderr)
        return 1
    print("check_layering: every include follows the folder table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
