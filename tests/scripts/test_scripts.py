#!/usr/bin/env python3
"""scripts/run and scripts/test configure one build folder alike: a test run
after a demo run (or the other way) rebuilds nothing that did not change.

Both scripts run for real, with `cmake` and `ctest` on PATH replaced by a
recorder, so nothing is configured or built here."""
import os
import pathlib
import stat
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(sys.argv[1]).resolve()

RECORDER = """#!/bin/sh
printf '%s\\n' "$(basename "$0") $*" >> "$DZ_RECORD"
# The configured folder exists afterwards, as with the real tool.
prev=""
for a in "$@"; do
  [ "$prev" = "-B" ] && mkdir -p "$a"
  prev="$a"
done
exit 0
"""


def configure_lines(script, tmp, build):
    record = tmp / (script + ".log")
    env = dict(os.environ)
    env["PATH"] = str(tmp / "bin") + os.pathsep + env["PATH"]
    env["DZ_RECORD"] = str(record)
    env["BUILD_DIR"] = str(build)
    # scripts/run ends on the demo's seeder, which the recorder never built:
    # only what it configured matters.
    subprocess.run([str(ROOT / "scripts" / script)], cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    lines = record.read_text().splitlines() if record.exists() else []
    return [l for l in lines if l.startswith("cmake ") and " -S " in l]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as d:
        tmp = pathlib.Path(d)
        (tmp / "bin").mkdir()
        for tool in ("cmake", "ctest"):
            p = tmp / "bin" / tool
            p.write_text(RECORDER)
            p.chmod(p.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        build = tmp / "build"
        run = configure_lines("run", tmp, build)
        test = configure_lines("test", tmp, build)
        if len(run) != 1:
            failures.append("scripts/run configured %d times: %r" % (len(run), run))
        if len(test) != 1:
            failures.append("scripts/test configured %d times: %r" % (len(test), test))
        if run and test and run[0] != test[0]:
            failures.append("the two configure the build folder differently (every object would be "
                            "compiled again):\n  run:  %s\n  test: %s" % (run[0], test[0]))
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("scripts/run and scripts/test configure", build.name, "alike")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
