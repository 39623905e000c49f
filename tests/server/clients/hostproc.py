"""Starts the server host on free ports, waits for its status line, stops it."""
import json
import os
import signal
import socket
import subprocess
import tempfile
import urllib.request


def free_port():
    # Never one of the program's fixed ports: checks that use those hold a lock of their own.
    while True:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::", 0))
            port = s.getsockname()[1]
        if port not in (58080, 58888, 58889):
            return port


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
        request = urllib.request.Request("http://127.0.0.1:%d/" % self.http, data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                return reply.status, reply.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode()

    def log_text(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=60)
        self.dir_text = self.log_text()
        self.dir.cleanup()
        return code
