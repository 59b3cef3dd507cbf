#!/usr/bin/python3
"""The bytes are the measure: one BBS, made once by the amd64 build (one TZ,
the same day), and each target's own list run on it under its emulator. The
output of every run and the user list files it leaves must equal amd64's byte
for byte, and so must bbsfile's dumps of the BBS's files.

  same-bytes.py AMD64_BUILD TARGET_BUILD...

A target's program must be its own: a list or bbsfile built for amd64 (or for
another machine than the build's CMake names) fails the comparison, whatever
its bytes. Each target's emulator is the one its build runs the tests under
(CMAKE_CROSSCOMPILING_EMULATOR; none for a target the kernel runs).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
TZ = "CET-1CEST,M3.5.0,M10.5.0/3"
# ELF's e_machine for the processors CMake names.
MACHINES = {"x86_64": 62, "AMD64": 62, "i686": 3, "i386": 3, "arm": 40, "aarch64": 183, "s390x": 22}
# The user list files the runs start from: a user with groups, one in ReadALL, one whose groups match nothing.
LISTS = {name: open(os.path.join(SOURCE, "demo/lists", name), "rb").read()
         for name in sorted(os.listdir(os.path.join(SOURCE, "demo/lists")))}
# Each user as the BBS starts list: the call with its SSID, the flag word, the record index;
# PA9NEW has no user list file yet (its first is made); 256 is ReadALL.
RUNS = [[call, "x", flags, index] for call, index in
        [("PA3XYZ-1", "1"), ("PD2JAN-7", "2"), ("PE1ALL-0", "0"), ("PE1QRP-5", "3"), ("PA9NEW-1", "9")]
        for flags in ("0", "256")]
# LIST.CFG's forms: each terminal charset, both kinds of new, and a list
# directory named in another case than the one on disk (looked up case-blind).
CONFIGS = [(charset, since, listdir) for charset in ("CP437", "UTF-8", "ASCII") for since in ("TODAY", "LASTRUN")
           for listdir in ("lists", "LISTS")]


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"%s:[A-Z]+=(.*)$" % re.escape(name), line.rstrip("\n"))
            if m:
                return m.group(1)
    return ""


def system_processor(build):
    """The processor CMake built for, as its CMakeSystem.cmake records it."""
    for system in glob.glob(os.path.join(build, "CMakeFiles/*/CMakeSystem.cmake")):
        with open(system, encoding="utf-8") as f:
            m = re.search(r'^set\(CMAKE_SYSTEM_PROCESSOR "([^"]*)"\)', f.read(), re.M)
        if m:
            return m.group(1)
    return ""


def elf_machine(path):
    with open(path, "rb") as f:
        head = f.read(20)
    if head[:4] != b"\x7fELF":
        return None
    return int.from_bytes(head[18:20], "little" if head[5] == 1 else "big")


def runs_of(build, emulator, bbs_made):
    """Every run's output and the files it left, with this build's list and bbsfile."""
    seen = {}
    work = tempfile.mkdtemp(prefix="list-same-bytes-")
    try:
        for charset, since, listdir in CONFIGS:
            bbs = os.path.join(work, "%s-%s-%s" % (charset, since, listdir))
            shutil.copytree(bbs_made, os.path.join(bbs, "system"))
            os.mkdir(os.path.join(bbs, "lists"))
            for name, data in LISTS.items():
                with open(os.path.join(bbs, "lists", name), "wb") as f:
                    f.write(data)
            with open(os.path.join(bbs, "LIST.CFG"), "wb") as f:
                f.write(("LISTDIR: %s\r\nSYSTEMDIR: system\r\nCHARSET: %s\r\nSINCE: %s\r\n"
                         % (listdir, charset, since)).encode())
            for args in RUNS:
                r = subprocess.run(emulator + [os.path.join(build, "list")] + args, cwd=bbs, capture_output=True,
                                   env={"TZ": TZ, "LIST_LOG_SOCKET": "/nonexistent"}, timeout=60)
                seen[(charset, since, listdir, " ".join(args), "out")] = r.stdout
                seen[(charset, since, listdir, " ".join(args), "status")] = r.returncode
            for name in sorted(os.listdir(os.path.join(bbs, "lists"))):
                with open(os.path.join(bbs, "lists", name), "rb") as f:
                    seen[(charset, since, listdir, "lists/" + name)] = f.read()
        for form in ([], ["--tsv"]):
            for name in ("DIRMES.SYS", "INF.SYS"):
                r = subprocess.run(emulator + [os.path.join(build, "bbsfile"), "dump"] + form +
                                   [os.path.join(bbs_made, name)], capture_output=True, env={"TZ": TZ}, timeout=60)
                seen[("bbsfile dump", " ".join(form), name)] = (r.returncode, r.stdout, r.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return seen


def main():
    amd64, targets = os.path.abspath(sys.argv[1]), [os.path.abspath(t) for t in sys.argv[2:]]
    failures = 0
    work = tempfile.mkdtemp(prefix="list-bbs-")
    try:
        bbs = os.path.join(work, "system")
        subprocess.run([os.path.join(amd64, "bbsfile"), "make", bbs, "--messages",
                        os.path.join(SOURCE, "examples/messages.tsv"), "--users",
                        os.path.join(SOURCE, "examples/users.tsv")], env={"TZ": TZ}, check=True)
        expected = runs_of(amd64, [], bbs)
        listed = sum(1 for key, out in expected.items() if key[-1] == "out" and b"Gevonden berichten" in out)
        print("amd64: %d runs of list, %d of them listing messages" % (len(CONFIGS) * len(RUNS), listed))
        for target in targets:
            processor = system_processor(target)
            emulator = cache_value(target, "CMAKE_CROSSCOMPILING_EMULATOR").split(";")
            emulator = [word for word in emulator if word]
            own = [elf_machine(os.path.join(target, program)) for program in ("list", "bbsfile")]
            if MACHINES.get(processor) is None or own != [MACHINES[processor]] * 2:
                print("FAILED %s: its list and bbsfile are not %s programs (ELF machine %s)" % (target, processor, own))
                failures += 1
                continue
            seen = runs_of(target, emulator, bbs)
            differing = [key for key in expected if seen.get(key) != expected[key]]
            for key in differing[:5]:
                print("FAILED %s (%s): %s differs" % (processor, " ".join(emulator) or "native", key))
            print("%s %s (%s): %d of %d results differ from amd64's" % (
                "FAILED" if differing else "ok    ", processor, " ".join(emulator) or "native", len(differing),
                len(expected)))
            failures += bool(differing)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (len(targets) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
