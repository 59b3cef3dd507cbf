#!/usr/bin/python3
"""Runs the README's shell blocks as a reader would paste them.

  readme_commands.py source SOURCE_DIR BUILD_DIR
    The blocks of the source tree (those the installed README leaves out,
    as the build made it in BUILD_DIR/README.sysop.md) that run the built
    programs, the demo or the start script, from the clone's root, with
    BUILD_DIR standing for the build/ they name; blocks that build, install
    packages or change the system are left out.
  readme_commands.py installed SOURCE_DIR BUILD_DIR CMAKE
    `cmake --install` of the build at a staging prefix and, staged by
    DESTDIR, at the package's /usr; then every shell block of each README
    installed, as a sysop who has only those files would run them: the one
    at the staging prefix as it stands, the package's with its /usr paths
    standing for the staged prefix's, each with a staging folder as HOME.
    Neither may name a file of the source tree or keep a passage's marker;
    the one at the staging prefix names none of the package's paths.

A command fails the test when it exits non-zero or says "not found", "No such
file" or "Error:".
"""
import os
import re
import shlex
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
    # The reader's build/ is the build under test (build-san/, a folder elsewhere): its own programs and demo.
    here = os.path.relpath(build, root)
    in_build = (lambda command: command) if here == "build" else (
        lambda command: re.sub(r"\bbuild/", lambda _: shlex.quote(here) + "/", command))
    return run_blocks(blocks, root, mapped=in_build)


# The paths of the package's install, which a README installed at any other prefix never names.
PACKAGE_PATHS = ("/usr/libexec/quendel-list", "/usr/share/doc/quendel-list", "/etc/default/quendel-list")


def installed_readme(cmake, build, prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = destdir
    r = subprocess.run([cmake, "--install", build, "--prefix", prefix], env=env, capture_output=True, text=True)
    if r.returncode != 0:
        print("cmake --install --prefix %s failed: %s" % (prefix, r.stdout + r.stderr))
        return None
    return open((destdir or "") + prefix + "/share/doc/quendel-list/README.md", encoding="utf-8").read()


def installed(build, cmake):
    stage = tempfile.mkdtemp(prefix="list-readme-")
    local = os.path.join(stage, "local")
    # The programs at a prefix of their own, and the package's README of a staged /usr install.
    readmes = {"at %s" % local: installed_readme(cmake, build, local),
               "the package's": installed_readme(cmake, build, "/usr", os.path.join(stage, "package"))}
    passed = failed = 0
    for name, readme in readmes.items():
        if readme is None:
            return 0, 1
        faults = ["names the source tree, line %d: %s" % (number, line)
                  for number, line in enumerate(readme.splitlines(), 1) if SOURCE_TREE.search(line)]
        faults += ["keeps a marker of a passage, line %d: %s" % (number, line)
                   for number, line in enumerate(readme.splitlines(), 1) if "<!--" in line or "-->" in line]
        if name == "the package's":
            faults += ["does not name %s" % path for path in PACKAGE_PATHS if path not in readme]
        else:
            faults += ["names the package's %s" % path for path in PACKAGE_PATHS
                       if re.search(r"(^|[^\w.-])" + re.escape(path), readme, re.M)]
            faults += ["says %r" % said for said in ("With the package installed", "apt remove") if said in readme]
        for fault in faults:
            print("FAILED the README installed %s %s" % (name, fault))
        failed += len(faults)

    env = dict(os.environ)
    env.pop("DESTDIR", None)
    env["PATH"] = os.path.join(local, "bin") + ":" + env["PATH"]

    def package_paths_at_local(command):
        for path in PACKAGE_PATHS[:2]:
            command = command.replace(path, local + path[len("/usr"):])
        return command

    # Every shell block of each, as a sysop runs them, each from a home of its own; the
    # package's /usr paths stand for those of the prefix.
    for name, mapped in (("at %s" % local, lambda command: command), ("the package's", package_paths_at_local)):
        home = tempfile.mkdtemp(dir=stage, prefix="home-")
        env["HOME"] = home
        print("The README installed %s:" % name)
        more_passed, more_failed = run_blocks(shell_blocks(readmes[name]), home, env, mapped)
        passed += more_passed
        failed += more_failed
    subprocess.run(["rm", "-rf", stage])
    return passed, failed


def main():
    mode, root, build = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    if emulator.WORDS:  # a reader pastes them on the machine the programs were built for
        print(emulator.skip_reason("the README's commands, run as pasted"))
        return SKIP
    passed, failed = source(root, build) if mode == "source" else installed(build, sys.argv[4])
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
