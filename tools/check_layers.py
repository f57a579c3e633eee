#!/usr/bin/env python3
"""Layer check of the include graph of src/.

Why layers: the lower layers must build, run and be tested without the
windows. A test of the log, the database call layer or a download engine
links against its own layer and the ones below it, works on plain models and
registered hooks, and never needs the main window or the options window to
exist. An include that points up ties the lower file to everything above it,
so the check refuses it.

The layers, bottom to top (LAYERS below):

    platform   our stand-ins for the platform interfaces
    launcher   the launcher program: it restarts the program and must keep
               working when anything else is broken, so it sees only platform
    core       log, errors, folders, settings files, system services, and the
               generic boxes every layer may show (message boxes, wait window)
    database   the call layer, opening and reopening, the options store
    services   task lists, FTP sessions, sound, messaging
    engines    download and upload
    windows    editor, views, the options window, choosers and other windows
    shell      the main window, start-up, scheduler, shut-down
    app        main()

A file may include files of its own layer and of any layer below. A layer
listed in ONLY_INCLUDES may include nothing but the layers named there (and
itself), whatever the order says.

How a file finds its layer (PATTERNS below), paths relative to src/:
  - "folder/"          every file under that folder, at any depth;
  - "folder/name.*"    a single-file glob: a file of that folder (not below it)
                       whose name matches.
When several patterns match, the most specific wins: a single-file glob beats
a folder, a deeper folder beats a shallower one, and among globs the longer
literal text wins. A .h or .cpp file under src/ that no pattern matches is an
error: a new folder must be given its place before its first file lands.

Folders that do not exist yet are listed already, so their first files are
checked with the rest.

Includes read: quoted ones, `#include "x/y.h"`, taken relative to src/. A
quoted name without a folder (a generated header such as build_stamp.h) is
taken relative to the including file's folder, where the preprocessor looks
first and where the build generates it. Angle-bracket includes (Qt, the
standard library) are outside the graph.

tests/ and tools/ are not checked: a test may reach any layer it tests.

Usage: check_layers.py [--root DIR]
Exit status 0 when every include points down, 1 on any violation, 2 when
the table itself is wrong or DIR has no src/.
"""

import argparse
import fnmatch
import os
import re
import sys

# Bottom to top.
LAYERS = [
    "platform",
    "launcher",
    "core",
    "database",
    "services",
    "engines",
    "windows",
    "shell",
    "app",
]

# Layers that may include only the named ones (besides themselves).
ONLY_INCLUDES = {
    "launcher": {"platform"},
}

# (pattern relative to src/, layer). Order does not matter: the most
# specific match wins.
PATTERNS = [
    ("platform/", "platform"),
    ("launcher/", "launcher"),
    # core
    ("core/", "core"),
    ("system/", "core"),
    ("dialogs/msgbox.*", "core"),
    ("dialogs/cm_dialog.*", "core"),  # the open-file dialog (CMDialog)
    ("dialogs/dialog_msg.*", "core"),
    ("dialogs/task_dialog.*", "core"),
    ("dialogs/frm_msg.*", "core"),  # the wait window (FrmMsg)
    ("dialogs/popup.*", "core"),  # the transfer notices
    # database
    ("database/", "database"),
    # The options store: the option groups' values, their loading and
    # saving, and how a value is written. Everything else of
    # options/ is a window.
    ("options/options_store.*", "database"),
    ("options/settings_*.*", "database"),
    ("options/control_values.*", "database"),
    # services
    ("tasks/", "services"),
    ("ftp/", "services"),
    ("sound/", "services"),
    ("messaging/", "services"),
    # engines
    ("download/", "engines"),
    ("upload/", "engines"),
    # windows
    ("editor/", "windows"),
    ("views/", "windows"),
    ("options/", "windows"),  # the options window FrmSetup, FTP test, planning import
    # How the options window's controls show and give back the store's values.
    ("options/control_binding.*", "windows"),
    ("dialogs/", "windows"),  # choosers (FrmSelectBase), users, small windows
    # shell and app
    ("shell/", "shell"),
    ("app/", "app"),
]

SOURCE_EXTENSIONS = (".h", ".cpp")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def _specificity(pattern):
    if pattern.endswith("/"):
        return (0, pattern.count("/"), len(pattern))
    literal = len(pattern) - sum(pattern.count(c) for c in "*?[]")
    return (1, pattern.count("/"), literal)


def layer_of(rel_path):
    """Layer of a path relative to src/ ('/' separators), or None."""
    best = None
    for pattern, layer in PATTERNS:
        if pattern.endswith("/"):
            hit = rel_path.startswith(pattern)
        else:
            folder, _, name_glob = pattern.rpartition("/")
            file_folder, _, file_name = rel_path.rpartition("/")
            hit = folder == file_folder and fnmatch.fnmatchcase(file_name, name_glob)
        if hit:
            key = _specificity(pattern)
            if best is None or key > best[0]:
                best = (key, layer)
    return best[1] if best else None


def _check_table():
    problems = []
    for pattern, layer in PATTERNS:
        if layer not in LAYERS:
            problems.append(f"pattern {pattern!r} names unknown layer {layer!r}")
    for layer, allowed in ONLY_INCLUDES.items():
        for name in {layer} | set(allowed):
            if name not in LAYERS:
                problems.append(f"ONLY_INCLUDES names unknown layer {name!r}")
    return problems


def source_files(src_dir):
    for folder, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_EXTENSIONS):
                full = os.path.join(folder, name)
                yield os.path.relpath(full, src_dir).replace(os.sep, "/")


def include_target(including, included):
    if "/" in included:
        return os.path.normpath(included).replace(os.sep, "/")
    folder = including.rpartition("/")[0]
    return f"{folder}/{included}" if folder else included


def check(root):
    src_dir = os.path.join(root, "src")
    rank = {name: i for i, name in enumerate(LAYERS)}
    errors = []
    offenders = set()
    scanned = 0
    for rel in source_files(src_dir):
        scanned += 1
        shown = "src/" + rel
        layer = layer_of(rel)
        if layer is None:
            errors.append(f"{shown}: no layer (no pattern of tools/check_layers.py matches it)")
            offenders.add(shown)
            continue
        with open(os.path.join(src_dir, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, start=1):
            m = INCLUDE_RE.match(line)
            if not m:
                continue
            included = m.group(1)
            target = layer_of(include_target(rel, included))
            if target is None:
                errors.append(f"{shown}:{number}: includes {included} (no layer)")
            elif target != layer and layer in ONLY_INCLUDES and target not in ONLY_INCLUDES[layer]:
                allowed = ", ".join(sorted(ONLY_INCLUDES[layer]))
                errors.append(
                    f"{shown}:{number}: includes {included} "
                    f"(layer {layer} -> layer {target}; {layer} may include only {allowed})"
                )
            elif rank[target] > rank[layer]:
                errors.append(
                    f"{shown}:{number}: includes {included} (layer {layer} -> higher layer {target})"
                )
            else:
                continue
            offenders.add(shown)
    return errors, len(offenders), scanned


def default_root():
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main(argv=None):
    parser = argparse.ArgumentParser(description="Check that includes under src/ point down the layers.")
    parser.add_argument("--root", default=default_root(), help="repository root (default: the one holding this script)")
    args = parser.parse_args(argv)

    table_problems = _check_table()
    if table_problems:
        for p in table_problems:
            print(f"check_layers: {p}", file=sys.stderr)
        return 2
    if not os.path.isdir(os.path.join(args.root, "src")):
        print(f"check_layers: no src/ folder under {args.root}", file=sys.stderr)
        return 2

    errors, files, scanned = check(args.root)
    for e in errors:
        print(e)
    if errors:
        print(f"check_layers: {len(errors)} violation(s) in {files} file(s) of {scanned} scanned")
        return 1
    print(f"check_layers: OK, {scanned} files, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
