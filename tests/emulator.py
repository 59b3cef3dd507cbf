"""The emulator that runs this build's programs: LIST_EMULATOR's words (a
build for another machine, "qemu-arm-static -L /usr/arm-linux-gnueabihf"),
none where they run natively. Every test that starts list, bbsfile or the
front starts them through `command`."""
import os
import shutil

WORDS = os.environ.get("LIST_EMULATOR", "").split()
if WORDS:
    WORDS[0] = shutil.which(WORDS[0]) or WORDS[0]  # found where the tests' environment has no PATH


def command(program, *args):
    """The command line that runs `program` of this build with `args`."""
    return WORDS + [program] + list(args)


def wrap(program):
    """Under an emulator, puts at `program` a script that runs the program
    under it (kept beside it): start-list and the front start one file."""
    if not WORDS:
        return
    os.rename(program, program + ".emulated")
    with open(program, "w") as f:
        f.write('#!/bin/sh\nexec %s "%s.emulated" "$@"\n' % (" ".join(WORDS), program))
    os.chmod(program, 0o755)


def skip_reason(what):
    """Why a test that `what` does not run under an emulator; None natively."""
    return "%s: amd64 only, not under %s" % (what, WORDS[0]) if WORDS else None
