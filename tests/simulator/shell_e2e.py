"""Runs the real orvex-virtual for the end-to-end checks.

Every run gets a private folder $T: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR
(mode 0700) and TMPDIR point into it, the platform is offscreen, and the mounted volumes
come from the test file $T/volumes, whose first line is a base volume "$T/sys ext4" (a
real system always lists its root volume). The program's fixed ports (58080 HTTP, 58888
WebSocket, 58889 IPC) are kept apart from other checks by a ctest lock and, where the
user may make one, a network namespace of its own (own_network.sh).

Paths come from the environment: ORVEX_VIRTUAL (the program) and ORVEX_MAKE_DEVICE (the
tool that makes a device folder with the virtual device's own creation).
"""
import asyncio
import base64
import hashlib
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

import websockets

PROGRAM = os.environ.get("ORVEX_VIRTUAL", "")
MAKE_DEVICE = os.environ.get("ORVEX_MAKE_DEVICE", "")
HTTP = "http://127.0.0.1:58080"
IPC = "ws://127.0.0.1:58889"
WARNING_PATTERN = "%{type} %{if-category}%{category}: %{endif}%{message}"

# Warnings a run may log, each with its reason. Anything else at warning level or above fails
# the runs that look.
ALLOWED_WARNINGS = [
    ("No such signal QPlatformNativeInterface::systemTrayWindowChanged",
     "offscreen has no tray: the tray icon's watcher finds no such signal"),
    ("This plugin does not support propagateSizeHints()",
     "offscreen windows: the window shows when there is no tray"),
    ("PulseAudioService: pa_context_connect() failed",
     "the test machine runs no sound server; the player's output works without one"),
    ("database: Missing database file, copy empty database from resources",
     "a stick that holds only orvex.json: the load seeds its library"),
]


def wait_until(condition, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            return value
        time.sleep(step)


def http(path="/hi", data=None, content_type="application/json", timeout=10):
    """(status, body); status 0 when nothing answers."""
    request = urllib.request.Request(HTTP + path, data=data)
    if data is not None:
        request.add_header("Content-Type", content_type)
    try:
        with urllib.request.urlopen(request, timeout=timeout) as reply:
            return reply.status, reply.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8", "replace")
    except (OSError, urllib.error.URLError):
        return 0, ""


def graphql(query):
    import json
    return http("/", json.dumps({"query": query}).encode())


def port_open(port, host="127.0.0.1"):
    try:
        with socket.create_connection((host, port), timeout=1):
            return True
    except OSError:
        return False


def checksums(root):
    """Every file under root with its checksum."""
    sums = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                sums[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return sums


class Env:
    """The private folder of one check, its volumes and its sticks."""

    def __init__(self, root=None):
        """root: a fixed folder, made afresh (a temporary one by default)."""
        if root:
            shutil.rmtree(root, ignore_errors=True)
            os.makedirs(root)
        self.T = root or tempfile.mkdtemp(prefix="orvex-e2e-")
        for name in ("home", "config", "data", "tmp", "sys"):
            os.makedirs(os.path.join(self.T, name))
        os.makedirs(self.path("run"), mode=0o700)
        self.volumes = self.path("volumes")
        self.set_volumes([])

    def path(self, *names):
        return os.path.join(self.T, *names)

    def cleanup(self):
        shutil.rmtree(self.T, ignore_errors=True)

    def environ(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "QT_"))}
        env.update({
            "HOME": self.path("home"),
            "XDG_CONFIG_HOME": self.path("config"),
            "XDG_DATA_HOME": self.path("data"),
            "XDG_RUNTIME_DIR": self.path("run"),
            "TMPDIR": self.path("tmp"),
            "QT_QPA_PLATFORM": "offscreen",
            "ORVEX_VIRTUAL_TEST_VOLUMES": self.volumes,
            "LC_ALL": "C.UTF-8",
            "LANG": "C.UTF-8",
        })
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def set_volumes(self, lines):
        """lines: (root, kernel type) pairs listed after the base volume."""
        with open(self.volumes, "w") as f:
            f.write("%s\text4\n" % self.path("sys"))
            for root, kind in lines:
                f.write("%s\t%s\n" % (root, kind))

    def stick(self, name):
        root = self.path(name)
        os.makedirs(root, exist_ok=True)
        return root

    def device_stick(self, name, model="Orvex Stage16", memory=128, device_name="Stage"):
        """A stick with a device made by the virtual device's own creation."""
        root = self.stick(name)
        subprocess.run([MAKE_DEVICE, root, "exfat", model, str(memory), device_name], check=True,
                       env=self.environ(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return root

    def descriptor_stick(self, name, content):
        """A stick whose device folder holds only orvex.json with these bytes."""
        root = self.stick(name)
        os.makedirs(os.path.join(root, "orvex-data"), exist_ok=True)
        with open(os.path.join(root, "orvex-data", "orvex.json"), "wb") as f:
            f.write(content)
        return root

    def log_folder(self):
        return self.path("data", "orvex-virtual", "logs")

    def log_files(self):
        folder = self.log_folder()
        if not os.path.isdir(folder):
            return []
        return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".txt"))

    def log_text(self):
        text = ""
        for name in self.log_files():
            with open(name, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def settings(self):
        path = self.path("config", "Kelvara", "Talvo.conf")
        values = {}
        if os.path.exists(path):
            with open(path) as f:
                for line in f:
                    if "=" in line:
                        key, value = line.rstrip("\n").split("=", 1)
                        values[key] = value
        return values


class Program:
    """One run of orvex-virtual in an Env."""

    def __init__(self, env, *args, binary=None, warnings=False, **extra_env):
        self.env = env
        if warnings:
            extra_env.setdefault("QT_MESSAGE_PATTERN", WARNING_PATTERN)
        self.out = open(env.path("tmp", "output-%d.txt" % time.monotonic_ns()), "wb")
        self.proc = subprocess.Popen([binary or PROGRAM, *args], env=env.environ(**extra_env),
                                     stdout=self.out, stderr=subprocess.STDOUT)

    def wait_log(self, pattern, timeout=15):
        regex = re.compile(pattern)
        return wait_until(lambda: regex.search(self.env.log_text()), timeout)

    def wait_hi(self, timeout=15):
        return wait_until(lambda: http()[0] == 200, timeout)

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout=15):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self, sig=signal.SIGKILL):
        if self.alive():
            self.proc.send_signal(sig)
        return self.proc.wait(timeout=30)

    def ipc(self, session=None, origin=None, timeout=15):
        """Connects to the IPC socket (retrying while the program starts), runs the coroutine
        session(ws) and closes. The close ends the program."""
        async def run():
            end = time.monotonic() + timeout
            while True:
                try:
                    ws = await websockets.connect(IPC, origin=origin, open_timeout=5, max_size=None)
                    break
                except (OSError, asyncio.TimeoutError) as error:
                    if time.monotonic() > end:
                        raise AssertionError("no IPC connection (program %s): %s"
                                             % ("running" if self.alive() else "ended %s" % self.proc.returncode,
                                                error)) from error
                    await asyncio.sleep(0.1)
            try:
                if session:
                    return await session(ws)
            finally:
                await ws.close()
        return asyncio.run(run())

    def quit(self, timeout=15):
        """The companion's connect and disconnect: the program's exit code."""
        self.ipc()
        return self.wait(timeout)

    def finish(self):
        self.ending = "ended %s" % self.proc.returncode if not self.alive() else "killed at the end"
        if self.alive():
            self.kill()
        self.out.close()


def log_lines(text):
    return [l for l in text.split("\n") if l]


def unexpected_warnings(text):
    """Lines at warning level or above outside the allow-list (the warning pattern's runs)."""
    bad = []
    for line in log_lines(text):
        body = line.split(" > ", 1)[-1]
        if not body.startswith(("warning ", "critical ", "fatal ")):
            continue
        if not any(allowed in body for allowed, _ in ALLOWED_WARNINGS):
            bad.append(line)
    return bad


class RawWebSocket:
    """A WebSocket client that can send what a library would not (invalid UTF-8, any size)."""

    def __init__(self, host="127.0.0.1", port=58889, timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET / HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (host, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed during the handshake")
            head += chunk
        self.status = int(head.split(b" ")[1])
        self.rest = head.split(b"\r\n\r\n", 1)[1]

    def send(self, opcode, payload):
        mask = os.urandom(4)
        header = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        try:
            self.sock.sendall(header + mask + masked)
        except OSError:
            pass  # the server may close before the whole frame is in

    def close_code(self, timeout=10):
        """The code of the close frame the server sends, or None."""
        self.sock.settimeout(timeout)
        data = self.rest
        try:
            while True:
                if len(data) >= 2:
                    opcode, n = data[0] & 0x0F, data[1] & 0x7F
                    start = 2
                    if n == 126:
                        n, start = struct.unpack(">H", data[2:4])[0], 4
                    elif n == 127:
                        n, start = struct.unpack(">Q", data[2:10])[0], 10
                    if len(data) >= start + n:
                        if opcode == 0x8:
                            return struct.unpack(">H", data[start:start + 2])[0] if n >= 2 else None
                        data = data[start + n:]
                        continue
                chunk = self.sock.recv(65536)
                if not chunk:
                    return None
                data += chunk
        except OSError:
            return None


def raw_client():
    """A RawWebSocket on the IPC port, or None while nothing listens there."""
    try:
        return RawWebSocket()
    except OSError:
        return None


class ShellCase(unittest.TestCase):
    """A check with its own Env; every program it starts is ended afterwards."""

    def setUp(self):
        if not PROGRAM or not os.access(PROGRAM, os.X_OK):
            self.fail("ORVEX_VIRTUAL does not name the program")
        self.env = Env()
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.finish()
        result = self._outcome.result
        if any(getattr(test, "test_case", test) is self for test, _ in result.errors + result.failures):
            # The end of the log first: CI keeps only the head of a long failure text.
            print("---- programs: %s ----" % ", ".join(p.ending for p in self.programs))
            print("---- end of the log of the failed check ----")
            print("\n".join(log_lines(self.env.log_text())[-25:]))
            if shutil.which("ss"):
                print("---- listeners on the fixed ports ----", flush=True)
                subprocess.run(["ss", "-ltnp", "( sport = :58080 or sport = :58888 or sport = :58889 )"])
        self.env.cleanup()

    def start(self, *args, **kwargs):
        p = Program(self.env, *args, **kwargs)
        self.programs.append(p)
        return p
