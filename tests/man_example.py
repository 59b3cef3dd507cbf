#!/usr/bin/python3
"""list.1's example is what the program prints: the demo's BBS, the user
PA3XYZ with the groups NEWS and WX and CHARSET: ASCII, run as the page shows;
its rows and count line are compared byte for byte (the date is today's).

Usage: man_example.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def main():
    build, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    page = open(os.path.join(source, "man", "list.1"), encoding="utf-8").read()
    example = page[page.index(".SH EXAMPLES"):page.index(".SH SEE ALSO")]
    shown = [line.replace("\\-", "-") for line in example.splitlines()
             if re.match(r"^\d+ +\|", line) or line.startswith("Gevonden")]
    work = tempfile.mkdtemp(prefix="list-man-")
    try:
        bbs = os.path.join(work, "bbs")
        shutil.copytree(os.path.join(build, "demo"), bbs)
        with open(os.path.join(bbs, "LIST.CFG"), "a") as cfg:
            cfg.write("CHARSET: ASCII\n")
        with open(os.path.join(bbs, "lists", "PA3XYZ"), "w") as groups:
            groups.write("009213\r\nNEWS\r\nWX\r\n")
        out = subprocess.run([os.path.join(build, "list"), "PA3XYZ-1", "x", "0", "1"], cwd=bbs,
                             capture_output=True, env=dict(os.environ, TZ="UTC0")).stdout.decode("ascii")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    lines = [line for line in out.split("\r\r\n") if re.match(r"^\d+ +\|", line) or line.startswith("Gevonden")]
    today = re.compile(r"\|\d\d-[A-Z][a-z][a-z]\|")
    got = [today.sub("|23-Dec|", line) for line in lines]
    if got != shown:
        print("list.1 shows:\n  " + "\n  ".join(shown) + "\nthe program prints:\n  " + "\n  ".join(got))
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
