#!/usr/bin/python3
"""The docs' example listings are what the program prints on the demo's BBS,
whole (the LC line, the rules, the heading line, the rows, the blank line and
the count line) and byte for byte but the dates (today's shown as 23-Dec,
yesterday's as 22-Dec); a line "..." stands for one or more rows left out.
A listing is a block that holds a rule:

  man    list.1's listings, in order: the user PA3XYZ with the groups NEWS and
         WX (number line 009213) and CHARSET: ASCII, run as the page shows;
         then the same with HEADINGS: EN.
  readme the README's listings, in order: those of SINCE: TODAY and of
         SINCE: LASTRUN for the same user with the groups news, wx and 7plus,
         last here before yesterday's mail (number line 009100), then, with
         HEADINGS: EN, the user with the groups NEWS and WX, as on the BBS to
         try it on; shown in UTF-8 as demo/run shows them.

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
RULE = re.compile(r"^(-{6}\+|\u2500{6}[\u252c\u253c])")
# Each listing's LIST.CFG lines and user list file.
NEWS_WX, SINCE_YESTERDAY = "009213\r\nNEWS\r\nWX\r\n", "009100\r\nnews\r\nwx\r\n7plus\r\n"
MAN_SETTINGS = [(["CHARSET: ASCII"], NEWS_WX), (["CHARSET: ASCII", "HEADINGS: EN"], NEWS_WX)]
README_SETTINGS = [(["SINCE: TODAY"], SINCE_YESTERDAY), (["SINCE: LASTRUN"], SINCE_YESTERDAY),
                   (["HEADINGS: EN"], NEWS_WX)]


def listed(build, cfg_lines, groups, encoding):
    """The lines of list PA3XYZ-1 x 0 1 on a copy of the demo's BBS, from the LC line on."""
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
    shown_as = {today: "23-Dec", yesterday: "22-Dec"}
    dates = re.compile("|".join(shown_as))
    return [dates.sub(lambda m: shown_as[m.group(0)], line) for line in trimmed(out.split("\r\r\n"))]


def trimmed(lines):
    """The lines without the empty ones at either end."""
    while lines and not lines[0]:
        lines = lines[1:]
    while lines and not lines[-1]:
        lines = lines[:-1]
    return lines


def shows(shown, got):
    """True when the lines `got` are the example's, "..." standing for one or more rows."""
    row = r"(?:\d+ +[|\u2502][^\n]*\n)+"
    pattern = "".join(row if line == "..." else re.escape(line) + "\n" for line in shown)
    return re.fullmatch(pattern, "".join(line + "\n" for line in got)) is not None


def checks(build, source, which):
    """The listings of one document: (name, lines shown, lines printed)."""
    if which == "man":
        page = open(os.path.join(source, "man", "list.1"), encoding="utf-8").read()
        blocks = re.findall(r"^\.nf\n(.*?)^\.fi\n", page, re.S | re.M)
        blocks = [trimmed([line.replace("\\-", "-") for line in block.splitlines()
                           if not line.startswith(".") and not line.startswith("$ ")]) for block in blocks]
        settings, encoding = MAN_SETTINGS, "ascii"
    else:
        readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
        blocks = [trimmed(block.splitlines()) for block in readme.split("```")[1::2]]
        settings, encoding = README_SETTINGS, "cp437"
    blocks = [block for block in blocks if any(RULE.match(line) for line in block)]
    if len(blocks) != len(settings):
        return [("%s (%d listings)" % (which, len(settings)), ["%d listings" % len(blocks)],
                 ["%d listings" % len(settings)])]
    return [("%s, %s" % (which, ", ".join(cfg)), block, listed(build, cfg, groups, encoding))
            for (cfg, groups), block in zip(settings, blocks)]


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
