"""Starts orvex-virtual-harness, waits for its status lines and stops it."""
import json
import os
import queue
import signal
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from netutil import free_port, post  # noqa: E402,F401 (free_port is the tests' as well)


class Harness:
    def __init__(self, binary, root, *extra, create=None, fs="exfat", http=None, ws=None):
        self.root = root
        self.http = http or free_port()
        self.ws = ws or free_port()
        self.log = os.path.join(root, "..", os.path.basename(root) + "-log.txt")
        args = [binary, "--root", root, "--fs", fs, "--http-port", str(self.http), "--ws-port", str(self.ws),
                "--log", self.log, *extra]
        if create:
            args += ["--create", create]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                self.lines.put(json.loads(line))
            except ValueError:
                pass

    def wait_status(self, status, timeout=15):
        end = time.time() + timeout
        while time.time() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.time()))
            except queue.Empty:
                break
            self.seen.append(line["status"])
            if line["status"] == status:
                return True
        return False

    def url(self, path=""):
        return "http://127.0.0.1:%d%s" % (self.http, path)

    def get(self, path):
        try:
            with urllib.request.urlopen(self.url(path), timeout=10) as reply:
                return reply.status, reply.headers.get("Content-Type"), reply.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.headers.get("Content-Type"), error.read().decode()

    def post(self, path, data, content_type="application/json"):
        return post(self.url(path), data, content_type)

    def log_text(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=60)


class Checks:
    """The checks of a script: each failure printed when it happens, the count at the end."""

    def __init__(self):
        self.failures = []
        self.count = 0

    def __call__(self, condition, what):
        self.count += 1
        if not condition:
            self.failures.append(what)
            print("FAIL:", what, flush=True)

    def summary(self):
        """Prints how many passed and failed; answers the exit status."""
        print("%d passed, %d failed" % (self.count - len(self.failures), len(self.failures)))
        return 1 if self.failures else 0
