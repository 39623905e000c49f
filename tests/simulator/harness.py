"""Starts orvex-virtual-harness, waits for its status lines and stops it."""
import json
import os
import queue
import signal
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request


def free_port():
    # Never one of the program's fixed ports: checks that use those hold a lock of their own.
    while True:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::", 0))
            port = s.getsockname()[1]
        if port not in (58080, 58888, 58889):
            return port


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
        body = data if isinstance(data, bytes) else json.dumps(data).encode()
        request = urllib.request.Request(self.url(path), data=body, headers={"Content-Type": content_type})
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                return reply.status, reply.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode()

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
