#!/usr/bin/python3
"""Runs the README's shell blocks as a reader would paste them.

  readme_commands.py source SOURCE_DIR BUILD_DIR
    The blocks of the source tree (those the installed README leaves out,
    as the build made it in BUILD_DIR/README.sysop.md) that run the built
    programs, the demo or the start script, from the clone's root; blocks
    that build, install packages or change the system are left out.
  readme_commands.py installed SOURCE_DIR BUILD_DIR CMAKE
    `cmake --install` of the build at a staging prefix, then every shell
    block of the README it installed, as a sysop who has only the package
    would run them: the package's /usr paths stand for the staged ones, and
    HOME is a staging folder. That README must name no file of the source
    tree.

A command fails the test when it exits non-zero or says "not found", "No such
file" or "Error:".
"""
import os
import re
import subprocess
import sys
import tempfile

import emulator

SKIP = 77
RUNS = ("build/list", "build/bbsfile", "build/demo", "demo/run", "start-list", "list-over-tcp")
CHANGES_THE_SYSTEM = ("apt-get", "apt ", "cpack", "cmake", "adduser", "install ", "systemctl", "update-inetd",
                      "runuser", "editor", "cp ", "/etc/")
# What only a clone has: a package-only sysop cannot run these.
SOURCE_TREE = re.compile(r"\bbuild/|\bdemo/|\bscripts/|\bman -l\b|\bctest\b|\bcmake -|\btests/|\bsrc/")


def shell_blocks(text):
    return re.findall(r"^```sh\n(.*?)^```", text, re.S | re.M)


def run_blocks(blocks, cwd, env=None, mapped=lambda command: command):
    passed = failed = 0
    for block in blocks:
        for line in block.splitlines():
            command = line.split("  #")[0].strip()
            if not command or command.startswith("#"):
                continue
            r = subprocess.run(["bash", "-c", mapped(command)], cwd=cwd, env=env, capture_output=True)
            said = (r.stdout + r.stderr).decode("utf-8", "replace")
            bad = r.returncode != 0 or any(s in said for s in ("not found", "No such file", "Error:"))
            print(("FAILED " if bad else "ok     ") + command)
            if bad:
                print("  exit %d: %s" % (r.returncode, said[-500:]))
                failed += 1
            else:
                passed += 1
    return passed, failed


def source(root, build):
    readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    installed = shell_blocks(open(os.path.join(build, "README.sysop.md"), encoding="utf-8").read())
    blocks = [b for b in shell_blocks(readme) if b not in installed
              and any(r in b for r in RUNS) and not any(c in b for c in CHANGES_THE_SYSTEM)]
    return run_blocks(blocks, root)


def installed(build, cmake):
    stage = tempfile.mkdtemp(prefix="list-readme-")
    usr = os.path.join(stage, "usr")
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    r = subprocess.run([cmake, "--install", build, "--prefix", usr], env=env, capture_output=True, text=True)
    if r.returncode != 0:
        print("cmake --install failed: " + r.stdout + r.stderr)
        return 0, 1
    readme = open(os.path.join(usr, "share/doc/quendel-list/README.md"), encoding="utf-8").read()
    failed = 0
    for number, line in enumerate(readme.splitlines(), 1):
        if SOURCE_TREE.search(line):
            print("FAILED the installed README names the source tree, line %d: %s" % (number, line))
            failed += 1
    home = os.path.join(stage, "home")
    os.mkdir(home)
    env.update(HOME=home, PATH=os.path.join(usr, "bin") + ":" + env["PATH"])

    def mapped(command):
        for name in ("/usr/libexec/quendel-list", "/usr/share/doc/quendel-list"):
            command = command.replace(name, stage + name)
        return command

    passed, more = run_blocks(shell_blocks(readme), home, env, mapped)
    subprocess.run(["rm", "-rf", stage])
    return passed, failed + more


def main():
    mode, root, build = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    if emulator.WORDS:  # a reader pastes them on the machine the programs were built for
        print(emulator.skip_reason("the README's commands, run as pasted"))
        return SKIP
    if mode == "source" and os.environ.get("LIST_CROSS_BUILD"):
        print("the README's commands, run as pasted, run build/, the amd64 build: not this build for another machine")
        return SKIP
    passed, failed = source(root, build) if mode == "source" else installed(build, sys.argv[4])
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
