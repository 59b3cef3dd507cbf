#!/usr/bin/python3
"""The TCP front as it runs: systemd-socket-activate starts the shipped
list-over-tcp for each connection (as systemd's Accept=yes socket or inetd
would), against a copy of the demo's BBS. A client waits for the prompt and
sends a call; a terminal emulator renders the answer at 80 columns, and the
table's column separators stand in the same columns on every line. A second
connection sends a call that tries to name a path: an error, nothing made.

Usage: tcp_front.py BUILD_DIR SOURCE_DIR   (exit 77: a tool is missing)
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def converse(port, line, timeout=10.0):
    """Connects, waits for the prompt, sends `line`, and returns all that comes back."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            conn = socket.create_connection(("127.0.0.1", port), timeout=timeout)
            break
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
    with conn:
        got = b""
        while not got.endswith(b"Call: "):
            chunk = conn.recv(4096)
            if not chunk:
                raise AssertionError("no prompt; got %r" % got)
            got += chunk
        conn.sendall(line + b"\r\n")
        answer = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                return answer
            answer += chunk


def render(data, columns=80, lines=80):
    import pyte
    screen = pyte.Screen(columns, lines)
    stream = pyte.Stream(screen)
    stream.feed(data.decode("cp437"))
    return [line.rstrip() for line in screen.display]


def tree(path):
    return sorted(os.path.relpath(os.path.join(d, f), path) for d, _, fs in os.walk(path) for f in fs + _)


def main():
    build, source = sys.argv[1], sys.argv[2]
    activate = shutil.which("systemd-socket-activate")
    try:
        import pyte  # noqa: F401
    except ImportError:
        activate = None
    if activate is None:
        print("needs systemd-socket-activate (systemd) and pyte (python3-pyte)")
        return SKIP
    work = tempfile.mkdtemp(prefix="list-tcp-")
    bbs = os.path.join(work, "bbs")
    shutil.copytree(os.path.join(build, "demo"), bbs)
    port = free_port()
    front = subprocess.Popen(
        [activate, "--accept", "--inetd", "-l", "127.0.0.1:%d" % port,
         "-E", "LIST_BBS_DIR=" + bbs, "-E", "LIST_PROGRAM=" + os.path.join(build, "list"),
         "-E", "LIST_TZ=UTC0", "-E", "LIST_DEFAULTS=/nonexistent", "-E", "LIST_TCP_TIMEOUT=10",
         # systemd-socket-activate passes only what it is told: the suite's log socket too.
         "-E", "LIST_LOG_SOCKET",
         os.path.join(source, "scripts", "list-over-tcp")],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        answer = converse(port, b"PA3XYZ-1")
        screen = render(answer)
        table = [line for line in screen if "\u2502" in line]
        print("\n".join(line for line in screen if line))
        assert len(table) >= 3, "a table: %r" % screen
        columns = {tuple(i for i, ch in enumerate(line) if ch == "\u2502") for line in table}
        assert len(columns) == 1, "separators in the same columns on every line: %r" % columns
        rules = [line for line in screen if "\u253c" in line or "\u252c" in line]
        assert rules and all(tuple(i for i, ch in enumerate(line) if ch in "\u253c\u252c") == next(iter(columns))
                             for line in rules), "the rules' joints under the separators"
        assert any("Gevonden berichten:" in line for line in screen), "the count line"
        assert not any("Jan de Vries" in line or "Piet" in line for line in screen), "no user's name"

        before = tree(bbs)
        refused = converse(port, b"../../etc/passwd-1")
        print(refused.decode("cp437"))
        assert b"Error: The call" in refused, refused
        assert tree(bbs) == before, "nothing created"
    finally:
        front.terminate()
        front.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
    print("tcp front: 2 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
