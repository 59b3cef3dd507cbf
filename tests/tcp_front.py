#!/usr/bin/python3
"""The TCP front as it runs: systemd-socket-activate starts the built
list-over-tcp for each connection (as systemd's Accept=yes socket or inetd
would), against a copy of the demo's BBS, and clients talk to it as real ones
do: a plain one that waits for the prompt, one that negotiates telnet options
first as PuTTY and SyncTERM do, one for each line end, a flood without a line
end, a caller who says nothing, one who hangs up. A terminal emulator renders
the listing at 80 columns. Bad calls are refused with nothing made, and a bad
TCP_TIMEOUT falls back to 60 seconds.

Every log line is caught: the front, start-list and list log to the test's
own socket (LIST_LOG_SOCKET), never to the machine's log. The front's one
line per connection names the caller's address and port, the call and the
outcome.

Usage: tcp_front.py BUILD_DIR   (exit 77: a tool is missing)
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import emulator

SKIP = 77

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE, NAWS, TSPEED, NEW_ENVIRON = 1, 3, 24, 31, 32, 39
# As PuTTY and SyncTERM open a telnet connection, before anything is typed,
# and what a line-mode server that offers nothing answers.
OFFERS = bytes([IAC, WILL, NAWS, IAC, WILL, TSPEED, IAC, WILL, TTYPE, IAC, WILL, NEW_ENVIRON,
                IAC, DO, ECHO, IAC, WILL, SGA, IAC, DO, SGA])
REFUSALS = bytes([IAC, DONT, NAWS, IAC, DONT, TSPEED, IAC, DONT, TTYPE, IAC, DONT, NEW_ENVIRON,
                  IAC, WONT, ECHO, IAC, DONT, SGA, IAC, WONT, SGA])
PROMPT = b"Call: "
EOF = None  # a line end: the caller shuts its side of the connection


def free_port(host="127.0.0.1"):
    with socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class Front:
    """systemd-socket-activate on a port of its own, running the front with `env`."""

    def __init__(self, build, bbs, log, program=None, host="127.0.0.1", **env):
        self.host = host
        self.port = free_port(host)
        # start-list runs one file: under an emulator, the build's script that runs list under it.
        program_of_start_list = os.path.join(build, "tests/list-under-emulator" if emulator.WORDS else "list")
        settings = {"LIST_BBS_DIR": bbs, "LIST_PROGRAM": program_of_start_list, "LIST_TZ": "UTC0",
                    "LIST_DEFAULTS": "/nonexistent", "LIST_TCP_TIMEOUT": "10", "LIST_LOG_SOCKET": log.path}
        if emulator.WORDS:
            settings["LIST_EMULATOR"] = os.environ["LIST_EMULATOR"]
        settings.update(env)
        listen = ("[%s]:%d" if ":" in host else "%s:%d") % (host, self.port)
        command = [shutil.which("systemd-socket-activate"), "--accept", "--inetd", "-l", listen]
        for name, value in settings.items():
            command += ["-E", "%s=%s" % (name, value)]
        self.process = subprocess.Popen(command + emulator.command(program or os.path.join(build, "list-over-tcp")),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait(timeout=10)

    def connect(self, timeout=5.0):
        deadline = time.monotonic() + 10
        while True:
            try:
                return socket.create_connection((self.host, self.port), timeout=timeout)
            except ConnectionRefusedError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)


def read_until(conn, ending, got=b""):
    while not got.endswith(ending):
        chunk = conn.recv(4096)
        if not chunk:
            raise AssertionError("closed before %r; got %r" % (ending, got))
        got += chunk
    return got


def read_to_end(conn):
    answer = b""
    while True:
        try:
            chunk = conn.recv(65536)
        except ConnectionResetError:
            return answer
        if not chunk:
            return answer
        answer += chunk


def converse(front, call, line_end=b"\r\n", first=b"", awaited=PROMPT):
    """Connects, sends `first`, waits for what is `awaited` (the prompt),
    sends the call and its line end; returns the answer and the client's port.
    The socket's time limit (5 s, below the front's 10) fails a front that waits."""
    with front.connect() as conn:
        port = conn.getsockname()[1]
        conn.sendall(first)
        before = read_until(conn, awaited)
        assert before == awaited, before
        conn.sendall(call + (line_end or b""))
        if line_end is EOF:
            conn.shutdown(socket.SHUT_WR)
        return read_to_end(conn), port


def telnet_data(stream):
    """The data bytes of a telnet stream as a telnet client takes them: IAC IAC
    is one 0xFF; any other command, and a subnegotiation up to IAC SE, is no data."""
    data, i = bytearray(), 0
    while i < len(stream):
        if stream[i] != IAC:
            data.append(stream[i])
            i += 1
        elif stream[i + 1:i + 2] == bytes([IAC]):
            data.append(IAC)
            i += 2
        elif stream[i + 1:i + 2] == bytes([SB]):
            end = stream.find(bytes([IAC, SE]), i + 2)
            i = len(stream) if end < 0 else end + 2
        else:
            i += 3 if stream[i + 1:i + 2] and stream[i + 1] in (WILL, WONT, DO, DONT) else 2
    return bytes(data)


def with_iac_titles(demo, bbs):
    """A copy of the demo's BBS whose titles hold 0xFF (cp437's no-break space,
    telnet's IAC), before 0xFA (IAC SB), 0xF0 (IAC SE), another 0xFF and at the end."""
    shutil.copytree(demo, bbs)
    path = os.path.join(bbs, "system", "DIRMES.SYS")
    with open(path, "rb") as f:
        records = bytearray(f.read())
    for at in range(194, len(records) - 193, 194):  # the first record is the header
        title = bytes(records[at + 89:at + 150]).split(b"\0")[0][:12]
        records[at + 89:at + 150] = (b"\xff\xfa" + title + b" \xff\xff\xf0 \xff").ljust(61, b"\0")
    with open(path, "wb") as f:
        f.write(records)


def render(data, columns=80, lines=80):
    import pyte
    screen = pyte.Screen(columns, lines)
    stream = pyte.Stream(screen)
    stream.feed(data.decode("cp437"))
    return [line.rstrip() for line in screen.display]


def tree(path):
    return sorted(os.path.relpath(os.path.join(d, f), path) for d, _, fs in os.walk(path) for f in fs + _)


class Log:
    """The test's own log socket."""

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        self.sock.setblocking(False)

    def lines(self):
        got = []
        while True:
            try:
                got.append(self.sock.recv(4096).decode("ascii"))
            except BlockingIOError:
                return got

    def of(self, port, host="127.0.0.1"):
        """The log lines since the last call; the front's for the connection from `port`."""
        lines = self.lines()
        return lines, [line for line in lines if ": list-over-tcp: %s port %d: " % (host, port) in line]

    def awaited(self, port):
        """The front's lines for the connection from `port`, once it has logged
        (after the client is done, as the front reads the end only then)."""
        deadline = time.monotonic() + 5
        while True:
            own = self.of(port)[1]
            if own or time.monotonic() > deadline:
                return own
            time.sleep(0.05)


def outcome(front_lines):
    """The text after the peer of the connection's one line that gives its outcome."""
    ends = [line.split(" port ", 1)[1].split(": ", 1)[1] for line in front_lines if ': call "' in line]
    assert len(ends) == 1, "one line per connection: %r" % front_lines
    return ends[0]


def check_listing(answer, what):
    screen = render(answer)
    table = [line for line in screen if "\u2502" in line]
    assert len(table) >= 3, "%s: a table: %r" % (what, screen)
    columns = {tuple(i for i, ch in enumerate(line) if ch == "\u2502") for line in table}
    assert len(columns) == 1, "%s: separators in the same columns on every line: %r" % (what, columns)
    rules = [line for line in screen if "\u253c" in line or "\u252c" in line]
    assert rules and all(tuple(i for i, ch in enumerate(line) if ch in "\u253c\u252c") == next(iter(columns))
                         for line in rules), "%s: the rules' joints under the separators" % what
    assert any("Gevonden berichten:" in line for line in screen), "%s: the count line" % what
    assert not any("Jan de Vries" in line or "Piet" in line for line in screen), "%s: no user's name" % what
    return screen


def tests(build, bbs, log):
    passed = 0
    with Front(build, bbs, log) as front:
        answer, port = converse(front, b"PA3XYZ-1")
        screen = check_listing(answer, "a plain client")
        print("\n".join(line for line in screen if line))
        assert outcome(log.of(port)[1]) == 'call "PA3XYZ-1": listed', log.lines()
        passed += 1

        # Each line end ends the call at once; the client's 5 s time limit fails a wait.
        for end, name in ((b"\r\n", "CR LF"), (b"\n", "LF"), (b"\r\0", "CR NUL"), (b"\r", "CR"), (EOF, "the end")):
            answer, port = converse(front, b"pa3xyz-1", end)
            check_listing(answer, name)
            assert outcome(log.of(port)[1]) == 'call "pa3xyz-1": listed', name
            passed += 1

        # A client that negotiates first: refused option by option, then the listing.
        # The prompt goes out before anything is read, then each offer's refusal.
        answer, port = converse(front, b"PA3XYZ-1", b"\r\0", first=OFFERS, awaited=PROMPT + REFUSALS)
        assert IAC not in answer, "no telnet command after the prompt's answers"
        check_listing(answer, "a negotiating client")
        assert outcome(log.of(port)[1]) == 'call "PA3XYZ-1": listed'
        passed += 1

        # Bad calls: list's refusal, nothing made; the log quotes what was typed, control bytes as '?'.
        for call, shown in ((b"../../etc/passwd-1", "../../etc/passwd-1"), (b"PA3\0XYZ-1", "PA3?XYZ-1"),
                            (b"--help", "--help"), (b"-RF-1", "-RF-1"), (b"\x1b[2J-1", "?[2J-1")):
            made = tree(bbs)
            refused, port = converse(front, call)
            assert b"Error: The call" in refused and b"starting with a letter or a digit" in refused, refused
            assert tree(bbs) == made, "nothing created for %r" % call
            lines, own = log.of(port)
            assert outcome(own) == 'call "%s": refused (no call)' % shown, own
            assert any('Rejected: "%s"' % shown in line for line in lines), lines
            passed += 1

        # A flood without a line end is answered at once, in list's error form.
        with front.connect() as conn:
            port = conn.getsockname()[1]
            read_until(conn, PROMPT)
            try:
                for _ in range(64):
                    conn.sendall(b"A" * 16384)
                conn.shutdown(socket.SHUT_WR)
            except (BrokenPipeError, ConnectionResetError):
                pass
            answer = read_to_end(conn)
        assert answer == b"\r\r\n \xfeError: The call is too long.\r\r\n", answer
        assert outcome(log.of(port)[1]) == 'call "%s...": refused (a line of more than 128 bytes)' % ("A" * 64)
        passed += 1

        # A caller who hangs up without a word.
        with front.connect() as conn:
            port = conn.getsockname()[1]
            read_until(conn, PROMPT)
        own = log.awaited(port)
        assert outcome(own) == 'call "": hung up', own
        passed += 1

        # A caller whose connection is reset.
        with front.connect() as conn:
            port = conn.getsockname()[1]
            read_until(conn, PROMPT)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        own = log.awaited(port)
        assert outcome(own) == 'call "": hung up (Connection reset by peer)', own
        passed += 1

    # Titles that hold 0xFF reach a telnet client whole: each 0xFF comes as
    # IAC IAC, so none starts a command or a subnegotiation (0xFF 0xFA is IAC SB).
    iac_bbs = os.path.join(os.path.dirname(bbs), "iac-bbs")
    with_iac_titles(bbs, iac_bbs)
    direct = subprocess.run(emulator.command(os.path.join(os.path.abspath(build), "list"), "PA3XYZ-1", "x", "0", "-1"), cwd=iac_bbs,
                            env={"TZ": "UTC0", "LIST_LOG_SOCKET": log.path}, stdout=subprocess.PIPE,
                            check=True).stdout
    assert b"\xb3\xff\xfa" in direct and b"\xff\xff\xf0 \xff\r\r\n" in direct, direct
    with Front(build, iac_bbs, log) as front:
        answer, port = converse(front, b"PA3XYZ-1")
        assert answer.count(b"\xff\xff\xff\xff\xf0") == direct.count(b"\xff\xff\xf0"), answer
        assert telnet_data(answer) == direct, "the listing as list writes it, row for row:\n%r\n%r" % (
            telnet_data(answer), direct)
        screen = check_listing(telnet_data(answer), "titles with 0xFF")
        assert any("\u2502\xa0\xb7" in line for line in screen), screen
        assert outcome(log.of(port)[1]) == 'call "PA3XYZ-1": listed'
        passed += 1

    # A caller over IPv6 is logged by that address, where the machine has ::1.
    try:
        free_port("::1")
    except OSError:
        print("no IPv6 loopback here: the IPv6 caller is left out")
    else:
        with Front(build, bbs, log, host="::1") as front:
            answer, port = converse(front, b"PA3XYZ-1")
            check_listing(answer, "an IPv6 caller")
            assert outcome(log.of(port, "::1")[1]) == 'call "PA3XYZ-1": listed'
            passed += 1

    # A caller who types nothing is told so when the time is up.
    with Front(build, bbs, log, LIST_TCP_TIMEOUT="1") as front:
        with front.connect() as conn:
            port = conn.getsockname()[1]
            start = time.monotonic()
            answer = read_to_end(conn)
            took = time.monotonic() - start
        assert answer == PROMPT + b"\r\r\n \xfeError: No call was typed within 1 second.\r\r\n", answer
        assert took >= 0.9, "the limit is waited for: %.2f s" % took
        assert outcome(log.of(port)[1]) == 'call "": timed out (1 second)'
        passed += 1

    # A front without start-list beside it says so, to the caller and in the log.
    alone = os.path.join(os.path.dirname(bbs), "alone")
    os.mkdir(alone)
    shutil.copy(os.path.join(build, "list-over-tcp"), alone)
    with Front(build, bbs, log, program=os.path.join(alone, "list-over-tcp")) as front:
        answer, port = converse(front, b"PA3XYZ-1")
        assert answer == b"\r\r\n \xfeError: Couldn't start '%s/start-list'.\r\r\n" % alone.encode(), answer
        lines, own = log.of(port)
        assert outcome(own) == 'call "PA3XYZ-1": listed', own
        assert any(line.startswith("<11>") and line.endswith(
            ": couldn't start '%s/start-list' (No such file or directory)" % alone) for line in own), own
        passed += 1

    # A TCP_TIMEOUT that is no positive number: the default, and the log says so.
    settings = os.path.join(os.path.dirname(bbs), "quendel-list")
    with open(settings, "w") as f:
        f.write("# list-over-tcp: the seconds a caller has to type the call.\nTCP_TIMEOUT=abc\n")
    for env, said in (({"LIST_TCP_TIMEOUT": "0"}, "LIST_TCP_TIMEOUT '0'"),
                      ({"LIST_TCP_TIMEOUT": "-5"}, "LIST_TCP_TIMEOUT '-5'"),
                      ({"LIST_TCP_TIMEOUT": "", "LIST_DEFAULTS": settings}, "TCP_TIMEOUT 'abc' in '%s'" % settings)):
        with Front(build, bbs, log, **env) as front:
            with front.connect() as conn:
                port = conn.getsockname()[1]
                read_until(conn, PROMPT)
                time.sleep(1.2)  # more than no time at all
                conn.sendall(b"PA3XYZ-1\r\n")
                check_listing(read_to_end(conn), said)
            lines, own = log.of(port)
            assert any(line.startswith("<12>") and line.endswith(
                ": %s is no number of seconds from 1 to 86400: the limit is 60 seconds." % said) for line in own), own
            assert outcome(own) == 'call "PA3XYZ-1": listed'
            passed += 1
    return passed


def main():
    build = sys.argv[1]
    try:
        import pyte  # noqa: F401
    except ImportError:
        pyte = None
    if shutil.which("systemd-socket-activate") is None or pyte is None:
        print("needs systemd-socket-activate (systemd) and pyte (python3-pyte)")
        return SKIP
    work = tempfile.mkdtemp(prefix="list-tcp-")
    try:
        log = Log(os.path.join(work, "log"))
        bbs = os.path.join(work, "bbs")
        shutil.copytree(os.path.join(build, "demo"), bbs)
        passed = tests(build, bbs, log)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("tcp front: %d passed, 0 failed" % passed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
