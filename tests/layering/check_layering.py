#!/usr/bin/env python3
"""Fails when a source file includes from a folder, a Qt module or a library
that its folder (or its library, where a folder holds several) may not use.
The rules are the folder table of the top-level README: its "may use" column,
read here, is the rule itself. Which library of a folder a file belongs to is
read from the folder's CMakeLists.txt.

Usage: check_layering.py SOURCE_DIR QT_HEADERS_DIR
"""
import pathlib
import re
import sys

# Libraries named in the table, by the header that brings them in.
LIBRARY_HEADERS = {"ftdi.h": "libftdi1", "libusb.h": "libusb", "sodium.h": "libsodium", "zip.h": "libzip", "zlib.h": "zlib",
                   "libdeflate.h": "libdeflate"}
QT_MODULES = {"QtCore": "Qt Core", "QtGui": "Qt Gui", "QtWidgets": "Qt Widgets",
              "QtNetwork": "Qt Network", "QtTest": "Qt Test"}
# A module brings those below it.
QT_IMPLIES = {"Qt Widgets": {"Qt Gui", "Qt Core"}, "Qt Gui": {"Qt Core"}, "Qt Network": {"Qt Core"},
              "Qt Test": {"Qt Core"}}
EVERYTHING_ABOVE = "everything above"
SOURCE_SUFFIXES = {".cpp", ".h", ".in"}


def read_table(readme):
    """The table's rows in order: row key -> (folder, library or None, set of
    what it may use). A folder holding several libraries has a row for each,
    whose "holds" cell starts with the library's name (`zv_update`: ...); the
    row's key is then that name, otherwise the folder."""
    rows = {}
    for line in readme.read_text(encoding="utf-8").splitlines():
        match = re.match(r"\|\s*`([a-z0-9_/.-]+/)`\s*\|([^|]*)\|([^|]*)\|", line)
        if not match:
            continue
        folder = match.group(1).rstrip("/")
        library = re.match(r"\s*`([A-Za-z0-9_-]+)`:", match.group(2))
        library = library.group(1) if library else None
        uses = {item.strip() for item in match.group(3).split(",") if item.strip() not in ("", "–", "-")}
        if EVERYTHING_ABOVE in uses:
            uses.discard(EVERYTHING_ABOVE)
            for above, (_, _, above_uses) in rows.items():
                uses |= {above} | above_uses
        for module in list(uses):
            uses |= QT_IMPLIES.get(module, set())
        rows[library or folder] = (folder, library, uses)
    return rows


def label(key, rows):
    folder, library, _ = rows[key]
    return f"{folder}/ ({library})" if library else f"{folder}/"


def folder_rows(rows):
    """Folder -> its row keys, in table order."""
    folders = {}
    for key, (folder, _, _) in rows.items():
        folders.setdefault(folder, []).append(key)
    return folders


def owner(path, folders):
    """The table folder a folder path belongs to: the nearest listed ancestor."""
    parts = pathlib.PurePosixPath(path).parts
    for length in range(len(parts), 0, -1):
        candidate = "/".join(parts[:length])
        if candidate in folders:
            return candidate
    return None


def library_sources(source_dir, folder):
    """File stem (relative to the folder, without suffix) -> the library or
    program whose sources in the folder's CMakeLists.txt name it."""
    cmake = source_dir / folder / "CMakeLists.txt"
    if not cmake.exists():
        return {}
    stems = {}
    text = re.sub(r"#[^\n]*", "", cmake.read_text(encoding="utf-8"))
    for match in re.finditer(r"add_(?:library|executable)\(\s*([A-Za-z0-9_-]+)([^)]*)\)", text):
        for token in match.group(2).split():
            stem, suffix = token.rsplit(".", 1) if "." in token else (token, "")
            if "." + suffix in SOURCE_SUFFIXES:
                stems[stem] = match.group(1)
    return stems


class Table:
    def __init__(self, source_dir, rows):
        self.source_dir = source_dir
        self.rows = rows
        self.folders = folder_rows(rows)
        self.sources = {}

    def row_of(self, relative):
        """The row key a file belongs to, or None outside the table. In a folder
        with several libraries: the library whose sources name the file (a
        header goes with its .cpp); a file that none names, the first row."""
        folder = owner(str(pathlib.PurePosixPath(relative).parent), self.folders)
        if folder is None:
            return None
        keys = self.folders[folder]
        if len(keys) == 1:
            return keys[0]
        if folder not in self.sources:
            self.sources[folder] = library_sources(self.source_dir, folder)
        stem = str(pathlib.PurePosixPath(relative).relative_to(folder).with_suffix(""))
        library = self.sources[folder].get(stem)
        return library if library in keys else keys[0]

    def allowed(self, key):
        """Row keys and libraries the row may use: its own folder's row for
        itself, every row of a folder it names, a library it names."""
        folder, _, uses = self.rows[key]
        allowed = {key} | set(uses)
        for use in uses:
            allowed |= set(self.folders.get(use, []))
        if len(self.folders[folder]) == 1:
            allowed.add(folder)
        return allowed


def qt_module(header, qt_headers):
    for directory, module in QT_MODULES.items():
        if (qt_headers / directory / header).exists():
            return module
    return None


def check(source_dir, qt_headers):
    rows = read_table(source_dir / "README.md")
    if not rows:
        return ["README.md: no folder table found"]
    table = Table(source_dir, rows)
    problems = []
    for folder in table.folders:
        for path in sorted((source_dir / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(source_dir).as_posix()
            if owner(str(pathlib.PurePosixPath(relative).parent), table.folders) != folder:
                continue  # a sub-folder with a row of its own
            row = table.row_of(relative)
            allowed = table.allowed(row)
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
                if not match:
                    continue
                kind, name = match.groups()
                if kind == '"':
                    if "/" not in name:
                        continue  # beside the file (generated or local)
                    target = table.row_of(name)
                    if target is not None and target not in allowed:
                        problems.append(f"{relative}:{number}: {label(row, rows)} may not use "
                                        f"{label(target, rows)} ({name})")
                    continue
                need = LIBRARY_HEADERS.get(name) or (qt_module(name, qt_headers) if name.startswith("Q") else None)
                if need and need not in allowed:
                    problems.append(f"{relative}:{number}: {label(row, rows)} may not use {need} (<{name}>)")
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
