#!/usr/bin/python3
"""The install as a sysop makes it, from this build (configured with CMake's
own default prefix, as `cmake -S . -B build` leaves it).

  install_test.py prefixes BUILD_DIR CMAKE
    `cmake --install --prefix` into staging DESTDIRs: each prefix's start
    script, settings, service unit and inetd line name that prefix's files;
    an install at a real prefix runs its own list; its systemd units pass
    `systemd-analyze verify` and the service's exposure stays low.
  install_test.py package BUILD_DIR CPACK
    `cpack -G DEB`: the /usr package with /etc/default/quendel-list as its
    conffile, its relations, and lintian --pedantic clean.

Exit status 0 when all holds, 77 when a tool it needs is missing.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

import emulator

SKIP = 77
failures = []


def check(ok, what):
    print(("ok     " if ok else "FAILED ") + what)
    if not ok:
        failures.append(what)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def install(build, prefix, destdir=None):
    tool = sys.argv[3]
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = destdir
    r = run([tool, "--install", build, "--prefix", prefix], env=env)
    if r.returncode != 0:
        sys.exit("cmake --install --prefix %s failed: %s" % (prefix, r.stdout + r.stderr))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


# Where GNUInstallDirs puts the settings and the program for a prefix, as a sysop expects them.
PREFIXES = [
    ("/usr/local", "usr/local/etc/default/quendel-list", "/usr/local/libexec/quendel-list"),
    ("/usr", "etc/default/quendel-list", "/usr/libexec/quendel-list"),
    ("/opt/quendel-list", "etc/opt/quendel-list/default/quendel-list", "/opt/quendel-list/libexec/quendel-list"),
]


def prefixes(build, work):
    for prefix, settings, libexec in PREFIXES:
        stage = os.path.join(work, prefix.strip("/").replace("/", "-"))
        install(build, prefix, stage)
        doc = os.path.join(stage, prefix.lstrip("/"), "share/doc/quendel-list/examples")
        defaults = "/" + settings
        check(os.path.isfile(os.path.join(stage, settings)), "%s: the settings at %s" % (prefix, defaults))
        if not os.path.isfile(os.path.join(stage, settings)):
            continue
        check("\nLIST=%s/list\n" % libexec in read(os.path.join(stage, settings)),
              "%s: the settings name %s/list" % (prefix, libexec))
        script = read(os.path.join(stage, libexec.lstrip("/"), "start-list"))
        check("defaults=${LIST_DEFAULTS:-%s}\n" % defaults in script, "%s: start-list reads %s" % (prefix, defaults))
        check("${LIST:-%s/list}" % libexec in script, "%s: start-list runs %s/list" % (prefix, libexec))
        check("\nExecStart=%s/list-over-tcp\n" % libexec in read(os.path.join(doc, "quendel-list@.service")),
              "%s: the service starts %s/list-over-tcp" % (prefix, libexec))
        check(" %s/list-over-tcp list-over-tcp\n" % libexec in read(os.path.join(doc, "inetd.conf")),
              "%s: the inetd line starts %s/list-over-tcp" % (prefix, libexec))
        # Every path of the package's that these files name is this prefix's.
        for path in (os.path.join(stage, settings), os.path.join(stage, libexec.lstrip("/"), "start-list"),
                     os.path.join(doc, "quendel-list@.service"), os.path.join(doc, "inetd.conf")):
            named = set(re.findall(r"/[^\s'\"}:()]*?(?:libexec/quendel-list|default/quendel-list)", read(path)))
            stray = named - {libexec, defaults}
            check(named and not stray, "%s: %s names only this prefix's files %s" %
                  (prefix, os.path.basename(path), sorted(stray)))
        overrides = os.path.join(stage, prefix.lstrip("/"), "share/lintian/overrides/quendel-list")
        check(os.path.exists(overrides) == (prefix == "/usr"), "%s: lintian's overrides only below /usr" % prefix)

    # A real prefix: its start script, with the settings edited as a sysop
    # edits them and nothing in the environment, runs the prefix's own list.
    prefix = os.path.join(work, "prefix")
    # Staged first: an install at a real prefix must write nothing outside it.
    stage = os.path.join(work, "stage")
    install(build, prefix, stage)
    outside = [os.path.join(top, name)[len(stage):] for top, _, names in os.walk(stage) for name in names
               if not os.path.join(top, name).startswith(stage + prefix + "/")]
    check(not outside, "an install at %s writes nothing outside it: %s" % (prefix, outside))
    if outside:
        return 1
    install(build, prefix)
    emulator.wrap(os.path.join(prefix, "libexec/quendel-list/list"))
    bbs = os.path.join(work, "bbs")
    shutil.copytree(os.path.join(build, "demo"), bbs)
    settings = os.path.join(prefix, "etc/default/quendel-list")
    text = read(settings).replace("\nBBS_DIR=/var/lib/quendel\n", "\nBBS_DIR=%s\n" % bbs)
    text = text.replace("\nBBS_TZ=\n", "\nBBS_TZ=UTC0\n").replace("\nTCP_TIMEOUT=60\n", "\nTCP_TIMEOUT=1\n")
    with open(settings, "w", encoding="utf-8") as f:
        f.write(text)
    start = os.path.join(prefix, "libexec/quendel-list/start-list")
    bare = {"PATH": "/usr/bin:/bin", "LIST_LOG_SOCKET": os.environ.get("LIST_LOG_SOCKET", "/nonexistent")}
    r = subprocess.run([start, "PA3XYZ-1", "x", "0", "1"], capture_output=True, env=bare, cwd="/")
    check(b"Gevonden berichten: " in r.stdout, "an install at %s lists: %r" % (prefix, r.stdout[-120:]))
    # The front reads the same settings: a caller who types nothing has the prefix's one second.
    front = subprocess.Popen(emulator.command(os.path.join(prefix, "libexec/quendel-list/list-over-tcp")), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, env=bare, cwd="/")
    guard = threading.Timer(20, front.kill)  # a front that never times out fails, not hangs
    guard.start()
    said = front.stdout.read()  # its input stays open and silent until it gives up
    guard.cancel()
    front.stdin.close()
    front.wait()
    check(b"No call was typed within 1 second." in said, "the front reads the prefix's settings: %r" % said)
    program = os.path.join(prefix, "libexec/quendel-list/list")
    os.rename(program, program + ".real")
    with open(program, "w") as f:
        f.write("#!/bin/sh\necho \"the prefix's own list $*\"\n")
    os.chmod(program, 0o755)
    r = subprocess.run([start, "PA3XYZ-1", "x", "0", "1"], capture_output=True, env=bare, cwd="/")
    check(r.stdout == b"the prefix's own list PA3XYZ-1 x 0 1\n", "start-list runs %s: %r" % (program, r.stdout))

    analyze = shutil.which("systemd-analyze")
    if analyze is None:
        print("needs systemd-analyze (systemd)")
        return SKIP
    examples = os.path.join(prefix, "share/doc/quendel-list/examples")
    units = [os.path.join(examples, "quendel-list.socket"), os.path.join(examples, "quendel-list@.service")]
    r = run([analyze, "verify"] + units)
    check(r.returncode == 0 and r.stdout + r.stderr == "", "systemd-analyze verify: %s" % (r.stdout + r.stderr))
    # An exposure of 1.0 at most (the scale is 0 to 10; the threshold counts tenths).
    r = run([analyze, "security", "--offline=true", "--threshold=10", units[1]])
    check(r.returncode == 0, "systemd-analyze security: %s" % r.stdout.strip().splitlines()[-1:])
    return 0


def dynamic(path):
    """Whether a 64-bit ELF program names a dynamic loader (a PT_INTERP program header)."""
    with open(path, "rb") as f:
        elf = f.read()
    phoff, = struct.unpack_from("<Q", elf, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", elf, 0x36)
    return any(struct.unpack_from("<I", elf, phoff + i * phentsize)[0] == 3 for i in range(phnum))


def package(build, work):
    if shutil.which("dpkg-shlibdeps") is None or shutil.which("file") is None:
        print("needs dpkg-shlibdeps (dpkg-dev) and file, with which cpack finds the package's Depends")
        return SKIP
    r = run([sys.argv[3], "-G", "DEB", "-B", work], cwd=build)
    if r.returncode != 0:
        sys.exit("cpack failed: " + r.stdout + r.stderr)
    deb = [os.path.join(work, name) for name in os.listdir(work) if name.endswith(".deb")][0]
    control = os.path.join(work, "control")
    os.mkdir(control)
    subprocess.run(["dpkg-deb", "-e", deb, control], check=True)
    check(read(os.path.join(control, "conffiles")) == "/etc/default/quendel-list\n",
          "the conffile is /etc/default/quendel-list: %r" % read(os.path.join(control, "conffiles")))
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
    paths = [line.split()[5] for line in listing.splitlines()]
    check(not [p for p in paths if p.startswith("./usr/local")], "nothing below /usr/local")
    for path in ("./etc/default/quendel-list", "./usr/libexec/quendel-list/list",
                 "./usr/libexec/quendel-list/start-list", "./usr/bin/bbsfile",
                 "./usr/share/lintian/overrides/quendel-list"):
        check(path in paths, "the package holds " + path)
    fields = {}
    for name in ("Depends", "Recommends", "Suggests"):
        fields[name] = run(["dpkg-deb", "-f", deb, name]).stdout.strip()
    check(fields["Recommends"] == "tzdata", "Recommends: tzdata (%r)" % fields["Recommends"])
    check(fields["Suggests"] == "system-log-daemon, inet-superserver",
          "Suggests: system-log-daemon, inet-superserver (%r)" % fields["Suggests"])
    check("libc6" in fields["Depends"], "Depends names bbsfile's libraries (%r)" % fields["Depends"])
    unpacked = os.path.join(work, "unpacked")
    subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    check(dynamic(os.path.join(unpacked, "usr/bin/bbsfile")), "bbsfile is linked dynamically")
    check(not dynamic(os.path.join(unpacked, "usr/libexec/quendel-list/list")), "list is linked statically")
    script = read(os.path.join(unpacked, "usr/libexec/quendel-list/start-list"))
    check("${LIST_DEFAULTS:-/etc/default/quendel-list}" in script, "the packaged start-list reads /etc's settings")
    lintian = shutil.which("lintian")
    if lintian is None:
        print("needs lintian")
        return SKIP
    r = run([lintian, "--pedantic", "--fail-on", "error,warning,pedantic", deb])
    said = [line for line in (r.stdout + r.stderr).splitlines() if "root privileges" not in line]
    check(r.returncode == 0 and not said, "lintian --pedantic: %s" % said)
    return 0


def main():
    mode, build = sys.argv[1], os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="list-install-")
    try:
        status = {"prefixes": prefixes, "package": package}[mode](build, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else status


if __name__ == "__main__":
    sys.exit(main())
