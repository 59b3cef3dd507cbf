#!/usr/bin/python3
"""Runs the README's shell blocks that run the built programs, the demo or the
start script, as pasted, from the clone's root; blocks that build, install
packages or change the system are left out. A command fails the test when it
exits non-zero or says "not found" or "No such file".

Usage: readme_commands.py SOURCE_DIR
"""
import re
import subprocess
import sys

RUNS = ("build/list", "build/bbsfile", "build/demo", "demo/run", "start-list", "list-over-tcp")
CHANGES_THE_SYSTEM = ("apt-get", "apt ", "cpack", "cmake", "adduser", "install ", "systemctl", "update-inetd",
                      "runuser", "editor", "cp ", "/etc/")


def main():
    root = sys.argv[1]
    text = open(root + "/README.md", encoding="utf-8").read()
    blocks = re.findall(r"^```sh\n(.*?)^```", text, re.S | re.M)
    passed = failed = 0
    for block in blocks:
        if not any(r in block for r in RUNS) or any(c in block for c in CHANGES_THE_SYSTEM):
            continue
        for line in block.splitlines():
            command = line.split("  #")[0].strip()
            if not command or command.startswith("#"):
                continue
            r = subprocess.run(["bash", "-c", command], cwd=root, capture_output=True)
            said = (r.stdout + r.stderr).decode("utf-8", "replace")
            bad = r.returncode != 0 or "not found" in said or "No such file" in said
            print(("FAILED " if bad else "ok     ") + command)
            if bad:
                print("  exit %d: %s" % (r.returncode, said[-500:]))
                failed += 1
            else:
                passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
