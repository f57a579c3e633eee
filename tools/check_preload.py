#!/usr/bin/env python3
"""A test that starts a program with a preloaded library does it through
tests/support/preload.h (Precharger).

Why: in the sanitizer build the program refuses to start unless the
sanitizer's runtime comes first in LD_PRELOAD. A test that sets LD_PRELOAD
itself passes in the plain build and fails in the sanitizer build with no
finding at all, which hides the real ones. The plain build is the one CI
runs, so this check looks at the sources instead of waiting for a sanitizer
run to fail.

Exit status: 0 when every LD_PRELOAD of tests/ and bench/ lies in the helper,
1 otherwise (each place printed as file:line).
"""
import argparse
import os
import re
import sys

HELPER = os.path.join("tests", "support", "preload.cpp")
SOURCES = (".cpp", ".h", ".py", ".sh")
PATTERN = re.compile(r"LD_PRELOAD")


def check(root):
    places = []
    for top in ("tests", "bench"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                if rel in (HELPER, os.path.join("tests", "support", "preload.h")):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        if PATTERN.search(line):
                            places.append(f"{rel}:{n}: LD_PRELOAD set outside tests/support/preload.h: "
                                          "use Precharger(env, library), which puts the sanitizer's "
                                          "runtime first")
    return places


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args(argv)
    places = check(args.root)
    for p in places:
        print(p)
    if places:
        return 1
    print("check_preload: OK, every preload goes through Precharger")
    return 0


if __name__ == "__main__":
    sys.exit(main())
