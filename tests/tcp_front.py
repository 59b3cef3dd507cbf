#!/usr/bin/python3
"""The TCP front as it runs: systemd-socket-activate starts the built
list-over-tcp for each connection (as systemd's Accept=yes socket or inetd
would), against a copy of the demo's BBS, and clients talk to it as real ones
do: a plain one that waits for the prompt, one that negotiates telnet options
first as PuTTY and SyncTERM do, one for each line end, a flood without a line
end, a caller who says nothing, one who hangs up. A terminal emulator renders
the listing at 80 columns. Bad calls are refused with nothing made, and a bad
TCP_TIMEOUT falls back to 60 seconds. A caller who stops reading a long
listing is let go after TCP_STALL, one who reads it slowly gets all of it;
a typed call changes no file in the list directory unless TCP_TRUSTED=yes.

Every log line is caught: the front, start-list and list log to the test's
own socket (LIST_LOG_SOCKET), never to the machine's log. The front's one
line per connection names the caller's address and port, the call and the
outcome.

Usage: tcp_front.py BUILD_DIR   (exit 77: a tool is missing)
"""
import os
import select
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
        # Listening once it says so on its standard error.
        said = b""
        deadline = time.monotonic() + 10
        while b"Listening on " not in said:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stderr], [], [], left)[0]:
                raise AssertionError("systemd-socket-activate did not listen: %r" % said)
            chunk = os.read(self.process.stderr.fileno(), 4096)
            if not chunk:
                raise AssertionError("systemd-socket-activate ended: %r" % said)
            said += chunk

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait(timeout=10)

    def connect(self, timeout=5.0, receive_buffer=None):
        """A connection; `receive_buffer` bytes make a small window (set before the connection opens)."""
        conn = socket.socket(socket.AF_INET6 if ":" in self.host else socket.AF_INET)
        if receive_buffer:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        conn.settimeout(timeout)
        conn.connect((self.host, self.port))
        return conn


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
        return [line for line in self.until(": list-over-tcp: 127.0.0.1 port %d: " % port)
                if ": list-over-tcp: 127.0.0.1 port %d: " % port in line]

    def until(self, wanted, seconds=5):
        """The lines received until one holds `wanted`, or the time is up: each datagram wakes the wait."""
        got, deadline = self.lines(), time.monotonic() + seconds
        while not any(wanted in line for line in got):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                return got
            got += self.lines()
        return got


class StreamLog:
    """A log socket that listens as a stream, as some log daemons' /dev/log does: each line a connection, ended by a NUL."""

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        self.sock.listen(64)
        self.sock.settimeout(0.1)

    def awaited(self, *wanted, seconds=5):
        """The lines received until one holds each of `wanted`, or the time is up."""
        got, deadline = [], time.monotonic() + seconds
        while time.monotonic() < deadline and not all(any(w in line for line in got) for w in wanted):
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            with conn:
                conn.settimeout(2)
                data = read_to_end(conn)
            got += [line.decode("ascii") for line in data.split(b"\0") if line]
            assert data.endswith(b"\0"), data
        return got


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


def snapshot(path):
    """Every file below `path` with its bytes."""
    files = {}
    for name in tree(path):
        full = os.path.join(path, name)
        files[name] = open(full, "rb").read() if os.path.isfile(full) else None
    return files


def settings_file(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def gone(pid, seconds):
    """True once process `pid` has ended (gone, or a zombie left for its parent), within `seconds`."""
    try:
        ended = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    with os.fdopen(ended) as f:  # readable once the process has ended
        return bool(select.select([f], [], [], seconds)[0])


def big_bbs(build, path):
    """A BBS whose listing for a user without groups (every bulletin) is
    larger than twice the most a socket's send buffer can hold here, and a
    user list file for PA3XYZ whose number line a seen listing moves on."""
    try:
        with open("/proc/sys/net/ipv4/tcp_wmem") as f:
            most = int(f.read().split()[2])
    except OSError:  # no /proc (a bare chroot): the kernel's default ceiling
        most = 4 * 1024 * 1024
    rows = max(40000, 2 * most // 70)  # a row is 70 bytes
    os.makedirs(os.path.join(path, "lists"))
    tsv = os.path.join(path, "messages.tsv")
    with open(tsv, "w") as f:
        f.write("type\tstatus\tnumber\tsize\tdate\tbbs\troute\texped\tto\tbid\ttitle\tfree\n")
        for i in range(rows):
            f.write("B\tN\t%d\t1000\ttoday 00:00\tPI8BBS\tNEWS\tPA0NWS\tALL\t%d_PI8BBS\tBulletin %d\t\n" % (i + 1, i + 1, i))
    users = os.path.join(path, "users.tsv")
    with open(users, "w") as f:
        f.write("index\tname\n0\tSysop\n")
    subprocess.run(emulator.command(os.path.join(build, "bbsfile"), "make", os.path.join(path, "system"),
                                    "--messages", tsv, "--users", users),
                   env={"TZ": "UTC0"}, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(path, "LIST.CFG"), "w") as f:
        f.write("LISTDIR: lists\r\nSYSTEMDIR: system\r\n")
    with open(os.path.join(path, "lists", "PA3XYZ"), "wb") as f:
        f.write(b"000001\r\n")
    return rows


def stall_tests(build, work, log):
    """A caller who stops reading is let go; one who reads slowly is waited for."""
    passed = 0
    bbs = os.path.join(work, "big-bbs")
    rows = big_bbs(build, bbs)
    user_list = os.path.join(bbs, "lists", "PA3XYZ")
    trusted = settings_file(os.path.join(work, "trusted"), "TCP_TRUSTED=yes\n")
    direct = subprocess.run(emulator.command(os.path.join(os.path.abspath(build), "list"), "PA3XYZ-1", "x", "0", "-1"),
                            cwd=bbs,
                            env={"TZ": "UTC0", "LIST_LOG_SOCKET": log.path, "LIST_UNTRUSTED": "1"},
                            stdout=subprocess.PIPE, check=True).stdout
    assert ("Gevonden berichten: %d " % rows).encode() in direct

    # A caller who goes during the listing (its connection reset): the line says so.
    with Front(build, bbs, log, LIST_DEFAULTS=trusted) as front:
        with front.connect(receive_buffer=4096) as conn:
            port = conn.getsockname()[1]
            read_until(conn, PROMPT)
            conn.sendall(b"PA3XYZ-1\r\n")
            assert conn.recv(4096), "the listing has begun"
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        own = []
        deadline = time.monotonic() + 10
        while not own and time.monotonic() < deadline:
            own = log.awaited(port)
        assert outcome(own) == 'call "PA3XYZ-1": caller left during the listing', own
        assert own[0].startswith("<13>"), own
        assert open(user_list, "rb").read() == b"000001\r\n", "a listing that did not reach the caller is not seen"
        passed += 1

    # A caller with a small window who never reads: both processes end soon after the limit.
    with Front(build, bbs, log, LIST_TCP_STALL="1", LIST_DEFAULTS=trusted) as front:
        with front.connect(receive_buffer=4096) as conn:
            port = conn.getsockname()[1]
            read_until(conn, PROMPT)
            conn.sendall(b"PA3XYZ-1\r\n")
            start = time.monotonic()
            own = []
            while not own and time.monotonic() - start < 15:
                own = log.awaited(port)
            took = time.monotonic() - start
            assert outcome(own) == 'call "PA3XYZ-1": stalled (no byte of the listing taken for 1 second)', own
            assert own[0].startswith("<13>"), own  # notice
            assert 1 <= took < 4, "let go %.2f s after the call, for a limit of 1 s" % took
            front_pid = int(own[0].split("list[", 1)[1].split("]", 1)[0])
            assert gone(front_pid, 5), "the front ends too, after its 1 s for the caller to go"
            got = len(read_to_end(conn))
        assert 0 < got < len(PROMPT) + len(direct), got
        assert open(user_list, "rb").read() == b"000001\r\n", "a listing that did not reach the caller is not seen"
        passed += 1

    # A caller who reads a little at a time, more often than the limit, gets all of it.
    with Front(build, bbs, log, LIST_TCP_STALL="1", LIST_DEFAULTS=trusted, LIST_TCP_TIMEOUT="60") as front:
        with front.connect(receive_buffer=4096) as conn:
            port = conn.getsockname()[1]
            read_until(conn, PROMPT)
            conn.sendall(b"PA3XYZ-1\r\n")
            start = time.monotonic()
            answer = b""
            # A tenth of the listing, then a pause shorter than the limit: nine pauses, several times the limit.
            part = len(direct) // 10 + 1
            while True:
                burst = b""
                while len(burst) < part:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    burst += chunk
                answer += burst
                if len(burst) < part:
                    break
                time.sleep(0.4)
            took = time.monotonic() - start
        assert answer == direct, "every byte: %d of %d" % (len(answer), len(direct))
        assert took > 3, "the listing took several times the limit to drain: %.2f s" % took
        assert outcome(log.awaited(port)) == 'call "PA3XYZ-1": listed'
        assert open(user_list, "rb").read().split(b"\r\n")[0] == b"%06d" % rows, "seen: the number line moves on"
        passed += 1
    return passed


def trust_tests(build, bbs, log):
    """A typed call changes nobody's file; with TCP_TRUSTED=yes it is the BBS's run, whatever the environment held."""
    passed = 0
    lists = os.path.join(bbs, "lists")
    with open(os.path.join(lists, "PA3XYZ"), "wb") as f:
        f.write(b"000000\r\nnews\r\n")
    trusted = settings_file(os.path.join(os.path.dirname(bbs), "trusted"), "TCP_TRUSTED=yes\n")
    untrusted = settings_file(os.path.join(os.path.dirname(bbs), "untrusted"), "TCP_TRUSTED=maybe\n")
    for env, what in (({}, "no setting"), ({"LIST_UNTRUSTED": ""}, "an inherited empty LIST_UNTRUSTED"),
                      ({"LIST_DEFAULTS": untrusted}, "TCP_TRUSTED=maybe")):
        with Front(build, bbs, log, **env) as front:
            before = snapshot(lists)
            for call in (b"PA3XYZ-1", b"PB0NEW-2"):
                answer, port = converse(front, call)
                check_listing(answer, "%s, %s" % (call, what))
                lines, own = log.of(port)
                assert outcome(own) == 'call "%s": listed' % call.decode(), own
                if env.get("LIST_DEFAULTS") == untrusted:
                    assert any(line.startswith("<12>") and line.endswith(
                        ": TCP_TRUSTED 'maybe' in '%s' is neither yes nor no: a typed call changes no user list "
                        "file." % untrusted) for line in own), own
            assert snapshot(lists) == before, "%s: the list directory as it was" % what
            passed += 1
    # The BBS's behaviour: the file with an old number line is rewritten, the new call gets one.
    with Front(build, bbs, log, LIST_DEFAULTS=trusted, LIST_UNTRUSTED="1") as front:
        for call in (b"PA3XYZ-1", b"PB0NEW-2"):
            answer, port = converse(front, call)
            check_listing(answer, "%s, trusted" % call)
            assert outcome(log.awaited(port)) == 'call "%s": listed' % call.decode()
        assert open(os.path.join(lists, "PA3XYZ"), "rb").read().startswith(b"009213\r\nNEWS\r\n")
        assert open(os.path.join(lists, "PB0NEW"), "rb").read() == b"009213\r\n"
        passed += 1
    os.remove(os.path.join(lists, "PB0NEW"))
    return passed


def outcome_tests(build, bbs, log):
    """One line per connection, after the run, with what happened, at its priority."""
    passed = 0
    no_system = os.path.join(os.path.dirname(bbs), "no-system")
    os.makedirs(no_system)
    shutil.copy(os.path.join(bbs, "LIST.CFG"), no_system)
    rows = (  # what the caller sends, the front's environment, the line's outcome and priority
        (b"PA3XYZ-1\r\n", {}, 'call "PA3XYZ-1": listed', "<14>"),
        (b"--help\r\n", {}, 'call "--help": refused (no call)', "<13>"),
        # The blanks around a call, which the caller cannot see, are dropped before it is checked.
        (b"PA3XYZ \r\n", {}, 'call "PA3XYZ": listed', "<14>"),
        (b" \tPA3XYZ-1\t \r\n", {}, 'call "PA3XYZ-1": listed', "<14>"),
        (b"PA3 XYZ\r\n", {}, 'call "PA3 XYZ": refused (no call)', "<13>"),
        (b"PA3XYZ-1\r\n", {"LIST_BBS_DIR": "/nonexistent"},
         'call "PA3XYZ-1": start failed (start-list\'s error is logged)', "<11>"),
        (b"PA3XYZ-1\r\n", {"LIST_BBS_DIR": no_system}, 'call "PA3XYZ-1": failed (list\'s error is logged)', "<13>"),
        (b"", {"LIST_TCP_TIMEOUT": "1"}, 'call "": timed out (1 second)', "<13>"),
        (b"A" * 200, {}, 'call "%s...": refused (a line of more than 128 bytes)' % ("A" * 64), "<13>"),
    )
    for sent, env, said, priority in rows:
        with Front(build, bbs, log, **env) as front:
            with front.connect() as conn:
                port = conn.getsockname()[1]
                read_until(conn, PROMPT)
                conn.sendall(sent)
                read_to_end(conn)
            own = log.awaited(port)
            assert outcome(own) == said, (said, own)
            line = [line for line in own if ': call "' in line][0]
            assert line.startswith(priority), (said, line)
            passed += 1

    # A typed '"' or '\\' is shown as '?' in both lines, so no quote ends the call early.
    with Front(build, bbs, log) as front:
        for typed, shown in ((b'PE1ABC": listed', 'PE1ABC?: listed'), (b"PE1\\ABC", "PE1?ABC")):
            converse(front, typed)
            lines = log.until(": list-over-tcp: ")
            own = [line for line in lines if ": list-over-tcp: " in line]
            assert outcome(own) == 'call "%s": refused (no call)' % shown, own
            assert any('Rejected: "%s" (%d bytes).' % (shown, len(typed)) in line for line in lines), lines
            passed += 1
    return passed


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
        # A line with a NUL is refused by the front itself, in list's words, wherever the NUL stands:
        # list, given the line cut at the NUL, would take "PA3XYZ-" for PA3XYZ. (On every target with
        # systemd-socket-activate and pyte, as the whole of this test.)
        for call, shown in ((b"../../etc/passwd-1", "../../etc/passwd-1"), (b"PA3\0XYZ-1", "PA3?XYZ-1"),
                            (b"PA3XYZ-\0", "PA3XYZ-?"), (b"--help", "--help"), (b"-RF-1", "-RF-1"),
                            (b"\x1b[2J-1", "?[2J-1")):
            made = tree(bbs)
            refused, port = converse(front, call)
            assert b"Error: The call" in refused and b"starting with a letter or a digit" in refused, refused
            assert tree(bbs) == made, "nothing created for %r" % call
            lines, own = log.of(port)
            assert outcome(own) == 'call "%s": refused (no call)' % shown, own
            by_list = any('Rejected: "%s"' % shown in line for line in lines)
            assert by_list == (b"\0" not in call), lines
            if b"\0" in call:
                assert refused == b"\r\r\n \xfeError: The call (the text before the last '-') must be 1 to 9 " \
                                 b"letters, digits or '-', starting with a letter or a digit.\r\r\n", refused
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
        assert outcome(own) == ('call "PA3XYZ-1": start failed (couldn\'t start \'%s/start-list\': '
                                'No such file or directory)' % alone), own
        assert own[0].startswith("<11>"), own
        passed += 1

    # A front reached through a symbolic link (an inetd line naming a link) finds start-list by its real path.
    linked = os.path.join(os.path.dirname(bbs), "sbin")
    os.mkdir(linked)
    os.symlink(os.path.abspath(os.path.join(build, "list-over-tcp")), os.path.join(linked, "list-over-tcp"))
    with Front(build, bbs, log, program=os.path.join(linked, "list-over-tcp")) as front:
        answer, port = converse(front, b"PA3XYZ-1")
        check_listing(answer, "a front reached through a link")
        assert outcome(log.of(port)[1]) == 'call "PA3XYZ-1": listed'
        passed += 1

    # A log daemon that listens on a stream socket gets list's and the front's lines, each ended by a NUL.
    stream_log = StreamLog(os.path.join(os.path.dirname(bbs), "stream-log"))
    with Front(build, bbs, log, LIST_LOG_SOCKET=stream_log.path) as front:
        _, port = converse(front, b"--help")
        front_line = 'list-over-tcp: 127.0.0.1 port %d: call "--help": refused (no call)' % port
        lines = stream_log.awaited('Rejected: "--help"', front_line)
        assert any(line.startswith("<11>") and 'Rejected: "--help" (6 bytes).' in line for line in lines), lines
        assert any(line.startswith("<13>") and line.endswith(front_line) for line in lines), lines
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
                time.sleep(0.1)  # a caller who takes some time: a limit of none would have let go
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
        passed = (tests(build, bbs, log) + outcome_tests(build, bbs, log) + trust_tests(build, bbs, log) +
                  stall_tests(build, work, log))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("tcp front: %d passed, 0 failed" % passed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
