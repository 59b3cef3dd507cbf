#!/usr/bin/python3
"""The docs' example rows are what the program prints on the demo's BBS, byte
for byte but the dates (today's shown as 23-Dec, yesterday's as 22-Dec):

  man    list.1's example: the user PA3XYZ with the groups NEWS and WX and
         CHARSET: ASCII, run as the page shows; its rows and count line.
  readme the README's rows of SINCE: TODAY and of SINCE: LASTRUN, in that
         order: the same user with the groups news, wx and 7plus, last here
         before yesterday's mail (number line 009100), shown in UTF-8 as
         demo/run shows them; a line "..." stands for rows left out.

Usage: doc_examples.py BUILD_DIR SOURCE_DIR man|readme
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import emulator

ROW = re.compile(r"^\d+ +[|\u2502]")


def listed(build, cfg_lines, groups, encoding):
    """The rows and count line of list PA3XYZ-1 x 0 1 on a copy of the demo's BBS."""
    work = tempfile.mkdtemp(prefix="list-docs-")
    try:
        bbs = os.path.join(work, "bbs")
        shutil.copytree(os.path.join(build, "demo"), bbs)
        with open(os.path.join(bbs, "LIST.CFG"), "a") as cfg:
            cfg.write("".join(line + "\n" for line in cfg_lines))
        with open(os.path.join(bbs, "lists", "PA3XYZ"), "w") as f:
            f.write(groups)
        out = subprocess.run(emulator.command(os.path.join(build, "list"), "PA3XYZ-1", "x", "0", "1"), cwd=bbs,
                             capture_output=True, env=dict(os.environ, TZ="UTC0")).stdout.decode(encoding)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    now = time.time()
    today, yesterday = (time.strftime("%d-%b", time.gmtime(t)) for t in (now, now - 86400))
    lines = [line for line in out.split("\r\r\n") if ROW.match(line) or line.startswith("Gevonden")]
    shown_as = {today: "23-Dec", yesterday: "22-Dec"}
    dates = re.compile("|".join(shown_as))
    return [dates.sub(lambda m: shown_as[m.group(0)], line) for line in lines]


def shows(shown, got):
    """True when the rows `got` are the example's, "..." standing for any rows."""
    pattern = "".join(r"(?:[^\n]*\n)*?" if line == "..." else re.escape(line) + "\n" for line in shown)
    return re.fullmatch(pattern, "".join(line + "\n" for line in got)) is not None


def checks(build, source, which):
    """The examples of one document: (name, rows shown, rows printed)."""
    if which == "man":
        page = open(os.path.join(source, "man", "list.1"), encoding="utf-8").read()
        example = page[page.index(".SH EXAMPLES"):page.index(".SH SEE ALSO")]
        shown = [line.replace("\\-", "-") for line in example.splitlines()
                 if ROW.match(line) or line.startswith("Gevonden")]
        return [("list.1", shown, listed(build, ["CHARSET: ASCII"], "009213\r\nNEWS\r\nWX\r\n", "ascii"))]
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    blocks = [block.splitlines() for block in readme.split("```")[1::2]]
    blocks = [[line for line in block if ROW.match(line) or line == "..."] for block in blocks
              if any(ROW.match(line) for line in block)]
    if len(blocks) != 2:
        return [("README (two blocks of rows)", ["%d blocks" % len(blocks)], ["2 blocks"])]
    groups = "009100\r\nnews\r\nwx\r\n7plus\r\n"
    return [("README, SINCE: " + since, block,
             [line for line in listed(build, ["SINCE: " + since], groups, "cp437") if ROW.match(line)])
            for since, block in zip(["TODAY", "LASTRUN"], blocks)]


def main():
    build, source, which = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    failed = 0
    for name, shown, got in checks(build, source, which):
        if not shows(shown, got):
            failed += 1
            print(name + " shows:\n  " + "\n  ".join(shown) + "\nthe program prints:\n  " + "\n  ".join(got))
    print("%d failed" % failed if failed else "all passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
