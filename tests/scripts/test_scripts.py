#!/usr/bin/env python3
"""scripts/run and scripts/test configure one build folder alike: a test run
after a demo run (or the other way) rebuilds nothing that did not change.
scripts/run hands the seeder and the program a runtime folder of their user
alone, whatever the shell's (none, another user's kept by a plain su, or one
open to others).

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


SEEDER = """#!/bin/sh
printf '%s\\n' "${XDG_RUNTIME_DIR:-}" > "$DZ_RUNTIME"
exit 0
"""


def runtime_given(tmp, build, runtime):
    """The runtime folder scripts/run hands the seeder, the shell's being
    `runtime` (None: unset)."""
    seen = tmp / "runtime.txt"
    if seen.exists():
        seen.unlink()
    build.mkdir(exist_ok=True)
    for exe in ("dz_seed_demo", "SX3_Dozeror"):
        p = build / exe
        p.write_text(SEEDER)
        p.chmod(0o755)
    env = dict(os.environ)
    env["PATH"] = str(tmp / "bin") + os.pathsep + env["PATH"]
    env["DZ_RECORD"] = str(tmp / "runtime.log")
    env["DZ_RUNTIME"] = str(seen)
    env["BUILD_DIR"] = str(build)
    env["DOZEROR_HOME"] = str(tmp / "home")
    env.pop("XDG_RUNTIME_DIR", None)
    if runtime is not None:
        env["XDG_RUNTIME_DIR"] = str(runtime)
    subprocess.run([str(ROOT / "scripts" / "run")], cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    return seen.read_text().strip() if seen.exists() else None


def runtime_failures(tmp, build):
    failures = []
    private = str(tmp / "home" / ".runtime")
    mine = tmp / "mine"
    mine.mkdir(mode=0o700)
    # The user's own, open to others (a session made with a lax umask).
    open_ = tmp / "open"
    open_.mkdir()
    open_.chmod(0o755)
    theirs = tmp / "theirs"
    theirs.mkdir(mode=0o700)
    if os.geteuid() == 0:
        # As a plain su leaves it: the caller's folder, another user's.
        os.chown(theirs, 65534, 65534)
    else:
        theirs = None
    cases = [("unset", None, private), ("the user's own", mine, str(mine)),
             ("the user's own with mode 0755", open_, private)]
    if theirs is not None:
        cases.append(("another user's", theirs, private))
    for name, given, expected in cases:
        got = runtime_given(tmp, build, given)
        if got != expected:
            failures.append("a shell whose runtime folder is %s: the seeder got %r, not %r" % (name, got, expected))
            continue
        st = os.stat(got)
        if st.st_uid != os.geteuid() or stat.S_IMODE(st.st_mode) != 0o700:
            failures.append("a shell whose runtime folder is %s: %s is not the user's alone (uid %d, mode %o)"
                            % (name, got, st.st_uid, stat.S_IMODE(st.st_mode)))
    return failures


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
        failures += runtime_failures(tmp, build)
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("scripts/run and scripts/test configure", build.name, "alike")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
