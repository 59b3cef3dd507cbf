#!/usr/bin/python3
"""bench/run, fuzz/run and .ci/format install nothing: where a tool they need
is missing they name its package and stop before they build; and they build in folders of
their own, never in the developer's build/. Each runs from a copy of the
scripts, on a PATH of the machine's programs less the ones a case hides, with
a cmake that only notes how it was called and an apt-get that installs
nothing.

Usage: dev_scripts.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

NOTING_CMAKE = '#!/bin/sh\necho "$*" >>"$CMAKE_LOG"\n'
# A clang without libFuzzer's runtime: it tells its version, and compiles nothing.
CLANG_WITHOUT_RUNTIME = '#!/bin/sh\n[ "$1" = -dumpversion ] && echo 14.0.6 && exit 0\nexit 1\n'
PRESENT = '#!/bin/sh\nexit 0\n'
# An installer that installs nothing, should a script call it.
NO_INSTALLER = '#!/bin/sh\necho "installer: $*" >>"$CMAKE_LOG"\nexit 1\n'


def machine_path(bin_dir, hidden, fakes):
    """A folder of links to the PATH's programs, less the hidden ones, with the fakes."""
    for name, text in fakes.items():
        with open(os.path.join(bin_dir, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(bin_dir, name), 0o755)
    for d in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
        if not os.path.isdir(d):
            continue
        for name in os.listdir(d):
            target = os.path.join(d, name)
            link = os.path.join(bin_dir, name)
            if name in hidden or os.path.lexists(link) or not os.access(target, os.X_OK):
                continue
            os.symlink(target, link)


def main():
    source = sys.argv[1]
    # script and arguments, programs hidden, fakes, what it must say on stderr (None: it goes on to build)
    cases = [
        (["bench/run"], {"valgrind"}, {"cmake": NOTING_CMAKE},
         "bench/run: needs the packages valgrind; install them first (apt-get install valgrind)\n"),
        (["bench/run", "--plot", "out.svg"], {"strace", "gnuplot"}, {"cmake": NOTING_CMAKE},
         "bench/run: needs the packages strace gnuplot-nox; install them first (apt-get install strace gnuplot-nox)\n"),
        (["fuzz/run", "1"], {"clang++"}, {"cmake": NOTING_CMAKE},
         "fuzz/run: needs the packages clang; install them first (apt-get install clang)\n"),
        (["fuzz/run", "1"], set(), {"cmake": NOTING_CMAKE, "clang++": CLANG_WITHOUT_RUNTIME},
         "fuzz/run: needs the packages libclang-rt-14-dev; install them first (apt-get install libclang-rt-14-dev)\n"),
        ([".ci/format"], {"clang-format-14"}, {},
         ".ci/format: needs the packages clang-format-14; install them first (apt-get install clang-format-14)\n"),
        (["bench/run"], set(), {"cmake": NOTING_CMAKE, "strace": PRESENT, "valgrind": PRESENT}, None),
        (["fuzz/run", "1", "path"], set(), {"cmake": NOTING_CMAKE}, None),
    ]
    failed = 0
    for args, hidden, fakes, said in cases:
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "clone")
            for script in ("bench/run", "fuzz/run", ".ci/format"):
                os.makedirs(os.path.join(root, os.path.dirname(script)), exist_ok=True)
                shutil.copy(os.path.join(source, script), os.path.join(root, script))
            bin_dir = os.path.join(tmp, "bin")
            os.mkdir(bin_dir)
            machine_path(bin_dir, hidden, dict(fakes, **{"apt-get": NO_INSTALLER, "apt": NO_INSTALLER}))
            log = os.path.join(tmp, "cmake.log")
            env = dict(os.environ, PATH=bin_dir, CMAKE_LOG=log)
            r = subprocess.run([os.path.join(root, args[0])] + args[1:], cwd=tmp, env=env, capture_output=True,
                               timeout=60)
            called = open(log).read() if os.path.exists(log) else ""
            name = " ".join(args) + (" without " + " ".join(sorted(hidden)) if hidden else "")
            problems = []
            if said is not None:
                if r.returncode != 1 or r.stderr.decode() != said:
                    problems.append("exit %d, said %r" % (r.returncode, r.stderr.decode()))
                if called:
                    problems.append("built or installed all the same: " + called)
            else:
                own = os.path.join(root, "build-bench" if args[0] == "bench/run" else "build-fuzz")
                if "-B " + own + " " not in called:
                    problems.append("not built in " + own + ": cmake " + called)
                if os.path.join(root, "build") + " " in called or os.path.exists(os.path.join(root, "build")):
                    problems.append("touched build/: cmake " + called)
            print(("FAILED " if problems else "ok     ") + name)
            for p in problems:
                print("  " + p)
            failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
