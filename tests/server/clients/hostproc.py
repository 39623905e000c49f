"""Starts the server host on free ports, waits for its status line, stops it."""
import json
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from netutil import free_port, post  # noqa: E402


class Host:
    def __init__(self, binary, *extra):
        self.http = free_port()
        self.ws = free_port()
        while self.ws == self.http:
            self.ws = free_port()
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "log.txt")
        self.proc = subprocess.Popen(
            [binary, "--http-port", str(self.http), "--ws-port", str(self.ws), "--log", self.log, *extra],
            stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        status = json.loads(line)
        if status.get("status") != "Running":
            raise RuntimeError("host did not start: " + line)
        self.url = "ws://127.0.0.1:%d/" % self.ws

    def post(self, body):
        return post("http://127.0.0.1:%d/" % self.http, body, timeout=10)

    def log_text(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=60)
        self.dir_text = self.log_text()
        self.dir.cleanup()
        return code
