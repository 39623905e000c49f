"""End-to-end checks of orvex-virtual: the real program under offscreen in a private folder,
driven through its IPC socket (Python websockets), its HTTP port and its log."""
import asyncio
import json
import os
import re
import shutil
import socket
import sqlite3
import signal
import subprocess
import sys
import threading
import time
import unittest
import wave

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_e2e import (HTTP, ShellCase, checksums, graphql, http, log_lines, port_open,  # noqa: E402
                       raw_client, unexpected_warnings, wait_until)

UPLOADS_MISSING = "the track upload route is not built yet (501)"


def uploads_built():
    """The track upload comes with the file API; until that is built its route answers 501."""
    return http("/upload", b"", "multipart/form-data; boundary=x")[0] != 501


LINE_START = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d > ")


class Entry(ShellCase):
    def test_first_run(self):
        """Log format, launch lines, device identifier, language; a second run keeps the
        identifier and warns of nothing outside the allow-list."""
        p = self.start()
        self.assertEqual(p.quit(), 0)
        lines = log_lines(self.env.log_text())
        self.assertEqual(len(self.env.log_files()), 1)
        for line in lines:
            self.assertRegex(line, LINE_START)
        self.assertTrue(lines[0].endswith("> Launching Talvo version 1.1.0"), lines[0])
        self.assertTrue(lines[1].endswith("> Orvex version 4.0.0"), lines[1])
        ids = re.findall(r'DeviceID "(OXVn[0-9A-F]{8})"', self.env.log_text())
        self.assertEqual(len(ids), 1)
        self.assertIn('install translator: "en" requested: "C"', self.env.log_text())
        settings = self.env.settings()
        self.assertEqual(settings.get("lang"), "C")
        self.assertEqual(settings.get("deviceId"), ids[0])

        first_log = self.env.log_files()[0]
        time.sleep(1.1)  # a new second: a log file of its own
        second = self.start(warnings=True)
        self.assertEqual(second.quit(), 0)
        newer = [f for f in self.env.log_files() if f != first_log]
        self.assertEqual(len(newer), 1)
        with open(newer[0], encoding="utf-8") as f:
            text = f.read()
        self.assertIn('DeviceID "%s"' % ids[0], text)
        self.assertEqual(unexpected_warnings(text), [])

    def test_language(self):
        """The argument or the system locale picks the catalogues; "lang" keeps what was asked."""
        rows = [
            (["IT"], {}, '"en" requested: "IT"', "IT"),
            (["it_CH"], {}, '"it" requested: "it_CH"', "it_CH"),
            ([], {"LC_ALL": "it_IT.UTF-8"}, '"it" requested: "it_IT"', "it_IT"),
            (["en_US"], {}, '"en" requested: "en_US"', "en_US"),
        ]
        for args, extra, logged, lang in rows:
            with self.subTest(args=args, env=extra):
                shutil.rmtree(self.env.log_folder(), ignore_errors=True)
                p = self.start(*args, **extra)
                self.assertEqual(p.quit(), 0)
                text = self.env.log_text()
                self.assertIn("install translator: " + logged, text)
                self.assertNotIn("Unable to load", text)
                self.assertEqual(self.env.settings().get("lang"), lang)

    def test_missing_catalogues(self):
        """A program folder without translations/: two lines, the program goes on."""
        folder = self.env.path("bin")
        os.makedirs(folder)
        binary = os.path.join(folder, "orvex-virtual")
        shutil.copy2(os.environ["ORVEX_VIRTUAL"], binary)
        p = self.start(binary=binary)

        async def show(ws):
            await ws.send("ipc-orvex-virtual-show")
            return p.wait_log(r'ipc socket message: "ipc-orvex-virtual-show"')
        self.assertTrue(p.ipc(show))
        self.assertEqual(p.wait(), 0)
        text = self.env.log_text()
        self.assertIn('Unable to load traslation : "app_en"', text)
        self.assertIn('Unable to load framework translation : "qt_en"', text)

    def test_single_instance(self):
        """A second start exits 1; a killed instance's guard is cleared by the next start; a
        run that ended normally leaves nothing behind."""
        first = self.start()
        self.assertTrue(first.wait_log("DeviceID"))
        second = self.start()
        self.assertEqual(second.wait(), 1)
        text = self.env.log_text()
        self.assertIn('"Application already running"', text)
        self.assertEqual(text.count("> Launching Talvo version 1.1.0"), 2)
        self.assertTrue(first.alive())
        first.kill()

        third = self.start()
        self.assertTrue(third.wait_log("left its single-instance guard behind"))
        self.assertEqual(third.quit(), 0)
        self.assertEqual(self.env.log_text().count('"Application already running"'), 1)

        shutil.rmtree(self.env.log_folder())
        fourth = self.start()
        self.assertEqual(fourth.quit(), 0)
        text = self.env.log_text()
        self.assertNotIn("single-instance guard", text)
        self.assertNotIn("already running", text)

    def test_log_folder_cannot_be_made(self):
        """XDG_DATA_HOME is a regular file: no log, the device still runs."""
        data = self.env.path("data-file")
        with open(data, "w") as f:
            f.write("not a folder\n")
        root = self.env.descriptor_stick("stickA", b'{"device":"Orvex Stage16","memory":128}')
        self.env.set_volumes([(root, "exfat")])
        p = self.start(XDG_DATA_HOME=data)
        self.assertTrue(p.wait_hi())
        self.assertEqual(p.quit(), 0)


class Ipc(ShellCase):
    def running_device(self, **kwargs):
        root = self.env.device_stick("stickA")
        self.env.set_volumes([(root, "exfat")])
        p = self.start(**kwargs)
        self.assertTrue(p.wait_hi(), "the device does not answer")
        return p, root

    def test_listening_addresses_and_origins(self):
        """58889 on the loopback addresses only; a web page's origin gets 403, a local client
        is served."""
        p = self.start()
        self.assertTrue(p.wait_log("DeviceID"))
        listeners = []
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as f:
                for row in f.readlines()[1:]:
                    local, state = row.split()[1], row.split()[3]
                    if state == "0A" and local.endswith(":%04X" % 58889):
                        listeners.append(local.split(":")[0])
        self.assertEqual(sorted(listeners), sorted(["0100007F", "00000000000000000000000001000000"]))

        # Bytes that are no WebSocket handshake, and a handshake that never ends: neither takes
        # the one client place.
        garbage = socket.create_connection(("127.0.0.1", 58889))
        garbage.sendall(b"hello there\r\n\r\n")
        stalled = socket.create_connection(("127.0.0.1", 58889))
        stalled.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n")

        async def refused():
            try:
                await websockets.connect("ws://127.0.0.1:58889", origin="https://example.org", open_timeout=5)
            except websockets.exceptions.InvalidStatusCode as error:
                return error.status_code
        self.assertEqual(asyncio.run(refused()), 403)
        self.assertTrue(p.wait_log(r'refused a connection from origin "https://example.org"'))
        self.assertTrue(p.alive())

        async def show(ws):
            await ws.send("ipc-orvex-virtual-show")
            return p.wait_log(r'ipc socket message: "ipc-orvex-virtual-show"')
        self.assertTrue(p.ipc(show))
        self.assertEqual(p.wait(), 0)
        garbage.close()
        stalled.close()

    def test_origin_table(self):
        """Against the real socket: no Origin header and loopback http(s) pages are served;
        every other origin gets 403, takes no client place and does not end the program."""
        refused = ["null", "file://", "data:", "chrome-extension://x", "moz-extension://x",
                   "http://evil.example", "http://127.0.0.1.evil.example"]
        served = [None, "http://127.0.0.1:5173", "http://localhost", "https://[::1]"]

        async def handshake(origin):
            try:
                ws = await websockets.connect("ws://127.0.0.1:58889", origin=origin, open_timeout=5)
            except websockets.exceptions.InvalidStatusCode as error:
                return error.status_code
            await ws.close()
            return 101

        for n, origin in enumerate(served):
            with self.subTest(origin=origin):
                p = self.start()
                self.assertTrue(wait_until(lambda: port_open(58889), 15))
                if n == 0:
                    for bad in refused:
                        self.assertEqual((bad, asyncio.run(handshake(bad))), (bad, 403))
                        self.assertTrue(p.wait_log(r'refused a connection from origin "%s"' % re.escape(bad)))
                    self.assertTrue(p.alive())
                    self.assertNotIn("ipc socket connected", self.env.log_text())
                # The served client's close is the companion leaving: the program ends.
                self.assertEqual(asyncio.run(handshake(origin)), 101)
                self.assertEqual(p.wait(), 0)
                shutil.rmtree(self.env.log_folder(), ignore_errors=True)

    def test_frames_on_one_connection(self):
        """What each frame does; the device keeps answering after every one; nothing warns
        outside the allow-list."""
        p, _ = self.running_device(warnings=True)
        rows = [
            ("ipc-orvex-virtual-set-lang:it", ['install translator: "it" requested: "it"', "Virtual Device status"]),
            ("ipc-orvex-virtual-set-lang:en_US", ['install translator: "en" requested: "en_US"']),
            ("ipc-orvex-virtual-set-lang:it:x", ['install translator: "it" requested: "it"']),
            ("ipc-orvex-virtual-set-lang:", ['install translator: "en" requested: ""']),
            ("ipc-orvex-virtual-set-lang", []),
            ("ipc-orvex-virtual-show ", []),
            ("hello", []),
            (b"\x01\x02binary", []),
        ]

        def logged_in_order(start, texts):
            """The texts appear in this order in the log after the offset."""
            log = self.env.log_text()[start:]
            position = 0
            for text in texts:
                position = log.find(text, position)
                if position < 0:
                    return False
            return True

        async def session(ws):
            results = []
            for n, (frame, expected) in enumerate(rows):
                before = len(self.env.log_text())
                await ws.send(frame)
                # A marker frame after each row: its log line means the frame has been handled
                # (the page's redraw after a language change may come later: waited for).
                marker = 'ipc socket message: "marker-%d"' % n
                await ws.send("marker-%d" % n)
                await asyncio.to_thread(p.wait_log, re.escape(marker))
                handled = self.env.log_text()[before:]
                handled = handled[:handled.index(marker)]
                in_order = await asyncio.to_thread(wait_until, lambda: logged_in_order(before, expected), 10)
                results.append((frame, handled, in_order, (await asyncio.to_thread(http))[0]))
            return results

        for frame, handled, in_order, hi in p.ipc(session):
            with self.subTest(frame=frame):
                self.assertEqual(hi, 200)
                if isinstance(frame, str):
                    self.assertIn('ipc socket message: "%s"' % frame, handled)
                else:
                    self.assertNotIn("ipc socket message", handled)
                self.assertTrue(in_order, dict(rows)[frame])
                if not dict(rows)[frame]:
                    self.assertNotIn("install translator", handled)
        self.assertEqual(p.wait(), 0)
        self.assertEqual(unexpected_warnings(self.env.log_text()), [])

    def test_second_client_and_disconnect(self):
        """A second client is never served; the first one's close stops the device and ends
        the program with 0 within the stop's bound."""
        p, _ = self.running_device()

        async def session(ws):
            await ws.send("first")
            await asyncio.to_thread(p.wait_log, 'ipc socket message: "first"')
            second = await websockets.connect("ws://127.0.0.1:58889", open_timeout=5)
            await second.send("ipc-orvex-virtual-show")
            await second.send("second")
            await ws.send("after")
            await asyncio.to_thread(p.wait_log, 'ipc socket message: "after"')
            await asyncio.sleep(0.5)
            answered = None
            try:
                answered = await asyncio.wait_for(second.recv(), 0.5)
            except asyncio.TimeoutError:
                pass
            return second, answered

        second, answered = p.ipc(session)
        closed = time.monotonic()
        self.assertIsNone(answered)
        self.assertNotIn('"second"', self.env.log_text())
        self.assertEqual(p.wait(), 0)
        self.assertLess(time.monotonic() - closed, 3 + 3)
        text = self.env.log_text()
        for line in ("ipc socket disconnected:", "Server terminated", "Server done"):
            self.assertIn(line, text)
        self.assertFalse(port_open(58080))

    def test_broken_frames(self):
        """An oversized frame gets 1009, invalid UTF-8 1007; the close ends the program."""
        for name, opcode, payload, code in [("1 MiB text", 0x1, b"x" * (1 << 20), 1009),
                                            ("invalid UTF-8", 0x1, b"\xff\xfe\xfd", 1007)]:
            with self.subTest(frame=name):
                p = self.start()
                self.assertTrue(p.wait_log("DeviceID"))
                client = wait_until(raw_client, 10)
                self.assertIsNotNone(client)
                self.assertEqual(client.status, 101)
                client.send(opcode, payload)
                self.assertEqual(client.close_code(), code)
                self.assertEqual(p.wait(), 0)

    def test_ipc_port_taken(self):
        """58889 already held on 127.0.0.1: the failure is logged and the device runs."""
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("127.0.0.1", 58889))
        holder.listen()
        try:
            p, _ = self.running_device()
            self.assertRegex(self.env.log_text(), r'ipc socket cannot listen on "127.0.0.1" 58889 ".+"')
        finally:
            holder.close()
        p.kill()


class Descriptors(ShellCase):
    def test_bad_descriptors(self):
        """Faulty descriptors do not load and are said once each; a repaired one loads at
        the next pass; an unknown model stays silent."""
        table = {
            "empty": b"",
            "truncated": b'{"device":"Orvex Stage16","mem',
            "binary": bytes(range(256)),
            "array": b'["Orvex Stage16", 128]',
            "huge": b'{"device":"Orvex Stage16","memory":128,"pad":"' + b"x" * (1 << 20) + b'"}',
        }
        sticks = {name: self.env.descriptor_stick(name, content) for name, content in table.items()}
        lower = self.env.descriptor_stick("lower", b'{"device":"orvex","memory":32}')
        volumes = [(root, "exfat") for root in sticks.values()] + [(lower, "exfat")]
        self.env.set_volumes(volumes)
        p = self.start()
        for root in sticks.values():
            path = os.path.join(root, "orvex-data", "orvex.json")
            self.assertTrue(p.wait_log(r'Device descriptor not loaded: "%s"' % re.escape(path)))
        # Two more faulty sticks, one pass after the other: once the second is said, a whole
        # pass after the first has looked at the others again without saying them twice.
        for marker_name in ("marker1", "marker2"):
            marker = self.env.descriptor_stick(marker_name, b"[]")
            volumes.append((marker, "exfat"))
            self.env.set_volumes(volumes)
            marker_path = os.path.join(marker, "orvex-data", "orvex.json")
            self.assertTrue(p.wait_log(r'Device descriptor not loaded: "%s"' % re.escape(marker_path)))
        text = self.env.log_text()
        for name, root in sticks.items():
            with self.subTest(descriptor=name):
                path = os.path.join(root, "orvex-data", "orvex.json")
                self.assertEqual(len(re.findall(r'Device descriptor not loaded: "%s"' % re.escape(path), text)), 1)
        self.assertNotIn(lower, text)
        self.assertEqual(http()[0], 0)

        with open(os.path.join(sticks["truncated"], "orvex-data", "orvex.json"), "wb") as f:
            f.write(b'{"device":"Orvex Stage16","memory":128}')
        self.assertTrue(p.wait_hi())
        status, body = http("/virtual")
        self.assertEqual(json.loads(body)["txt"]["size"], 128)
        self.assertEqual(p.quit(), 0)


class Removal(ShellCase):
    def test_stick_removed_mid_upload(self):
        """The stick's folder goes during an upload: the next pass stops the server, the
        upload fails, nothing lands outside the run's folder, and the program lives on."""
        root = self.env.device_stick("stickA")
        self.env.set_volumes([(root, "exfat")])
        p = self.start()
        self.assertTrue(p.wait_hi())
        if not uploads_built():
            self.skipTest(UPLOADS_MISSING)
        status, body = graphql('mutation { addProject(name: "Song", folder_id: "MQ==") { id } }')
        self.assertEqual(status, 200, body)
        project = json.loads(body)["data"]["addProject"]["id"]

        big = self.env.path("tmp", "big.wav")
        with wave.open(big, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(48000)
            w.writeframes(b"\x00\x01" * (5 * 1000 * 1000 // 2))
        outside_before = self._outside()
        curl = subprocess.Popen(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--limit-rate", "100k",
                                 "-F", "track_file=@%s" % big, "-F", "project_id=%s" % project, HTTP + "/upload"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The upload is under way once its temporary file is on the stick.
        projects = os.path.join(root, "orvex-data", "projects")
        self.assertTrue(wait_until(lambda: any(name.startswith("uploading") for name in os.listdir(projects)), 30))
        self.assertIsNone(curl.poll(), "the upload ended early: %s" % (curl.poll() is not None and curl.communicate()[0]))
        shutil.rmtree(os.path.join(root, "orvex-data"))
        # The next pass unloads: the listener closes at once, the run ends with the upload.
        self.assertTrue(p.wait_log("Server terminated"))
        self.assertEqual(http()[0], 0)
        out, _ = curl.communicate(timeout=180)
        self.assertTrue(curl.returncode != 0 or out.strip() == "500", (curl.returncode, out))
        self.assertTrue(p.wait_log("Server done"))
        self.assertEqual(self._outside(), outside_before)
        self.assertTrue(p.alive())
        self.assertEqual(http()[0], 0)
        self.assertEqual(p.quit(), 0)

    @staticmethod
    def _outside():
        """What the server could write to outside a device's folder."""
        found = set()
        for folder in ("/mnt/data", "/tmp"):
            for base, _, files in os.walk(folder):
                found.update(os.path.join(base, n) for n in files if n.startswith("uploading_"))
                if base.count(os.sep) > 3:
                    break
        return found


class SlowUpload:
    """A track upload to "/upload" that declares 10 MiB and sends 1 KiB a second until stopped
    (or until the server goes)."""

    def __init__(self, project):
        boundary = "slow-upload-boundary"
        head = ("--%s\r\nContent-Disposition: form-data; name=\"project_id\"\r\n\r\n%s\r\n"
                "--%s\r\nContent-Disposition: form-data; name=\"track_name\"\r\n\r\nslow\r\n"
                "--%s\r\nContent-Disposition: form-data; name=\"track_file\"; filename=\"slow.wav\"\r\n"
                "Content-Type: audio/wav\r\n\r\n" % (boundary, project, boundary, boundary)).encode()
        tail = ("\r\n--%s--\r\n" % boundary).encode()
        length = len(head) + 10 * 1024 * 1024 + len(tail)
        self.sock = socket.create_connection(("127.0.0.1", 58080), timeout=10)
        self.sock.sendall(("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                           "boundary=%s\r\nContent-Length: %d\r\n\r\n" % (boundary, length)).encode() + head)
        self.stopped = threading.Event()
        self.sent = 0
        self.thread = threading.Thread(target=self._send, daemon=True)
        self.thread.start()

    def _send(self):
        while not self.stopped.is_set():
            try:
                self.sock.sendall(b"\x00" * 1024)
            except OSError:
                return
            self.sent += 1024
            self.stopped.wait(1.0)  # the client's pace: 1 KiB/s

    def stop(self):
        self.stopped.set()
        self.thread.join()
        self.sock.close()


class Ending(ShellCase):
    """How the program ends: on a stop signal as on Quit, and with the server's requests still
    running."""

    def running_device(self):
        root = self.env.device_stick("stickA")
        self.env.set_volumes([(root, "exfat")])
        p = self.start()
        self.assertTrue(p.wait_hi(), "the device does not answer")
        return p, root

    def slow_upload(self, root):
        """A slow upload that has begun writing its temporary file on the stick."""
        if not uploads_built():
            self.skipTest(UPLOADS_MISSING)
        status, body = graphql('mutation { addProject(name: "Song", folder_id: "MQ==") { id } }')
        self.assertEqual(status, 200, body)
        upload = SlowUpload(json.loads(body)["data"]["addProject"]["id"])
        self.addCleanup(upload.stop)
        self.assertTrue(wait_until(lambda: self.leftovers(root), 15), "the upload wrote no temporary file")
        return upload

    @staticmethod
    def leftovers(root):
        found = []
        for folder in ("projects", "media"):
            path = os.path.join(root, "orvex-data", folder)
            found += [n for n in os.listdir(path) if n.startswith("uploading") and ".tmp" in n]
        return found

    def assert_in_order(self, text, lines):
        position = 0
        for line in lines:
            found = text.find(line, position)
            self.assertGreaterEqual(found, 0, "%r missing after offset %d" % (line, position))
            position = found + len(line)

    def test_stop_signals_end_as_quit_does(self):
        """SIGINT and SIGTERM stop the server and the device, log the end and exit with 0."""
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                shutil.rmtree(self.env.log_folder(), ignore_errors=True)
                p, _ = self.running_device()
                p.proc.send_signal(sig)
                self.assertEqual(p.wait(), 0)
                self.assert_in_order(self.env.log_text(), [
                    "%s received: stopping the device" % sig.name, "Server terminated", "Server done",
                    'Virtual Device status "Unloaded"', "Talvo ended with code 0"])
                self.assertFalse(port_open(58080))

    def test_second_signal_ends_at_once(self):
        """A second signal after the first ends the process at once with 128 + its number, and
        the program's own end (its last log line) does not come."""
        # Two different signals made pending together while the program is held: both are
        # delivered (two of the same kind could merge into one) as soon as it goes on, long
        # before its stop could end; whichever a thread of the program takes second ends it.
        p, _ = self.running_device()
        os.kill(p.proc.pid, signal.SIGSTOP)
        os.kill(p.proc.pid, signal.SIGINT)
        os.kill(p.proc.pid, signal.SIGTERM)
        os.kill(p.proc.pid, signal.SIGCONT)
        self.assertIn(p.wait(), (128 + signal.SIGINT, 128 + signal.SIGTERM))
        self.assertNotIn("Talvo ended", self.env.log_text())
        with open(p.out.name, encoding="utf-8", errors="replace") as f:
            self.assertIn("a second signal during the stop: ending at once", f.read())

    def test_quit_during_slow_upload(self):
        """The companion leaves during a 1 KiB/s upload: the program ends with 0 within the
        stop's bounds, either once the server has ended its requests or, while they still run,
        without running the destructors under them; the database is whole, and the next start
        leaves no upload temporary file."""
        p, root = self.running_device()

        async def leave_during_upload(ws):
            await asyncio.to_thread(self.slow_upload, root)

        p.ipc(leave_during_upload)
        # The stop waits 3 s for the device, then 3 s for the server: well within this bound.
        self.assertEqual(p.wait(timeout=60), 0)
        text = self.env.log_text()
        self.assert_in_order(text, ["ipc socket disconnected:", "Server terminated", "Talvo ended with code 0"])
        ended = text[:text.index("Talvo ended with code 0")]
        self.assertTrue("Server done" in ended
                        or "The server's requests are still running: ending without waiting for them" in ended)
        database = os.path.join(root, "orvex-data", "conf", "orvexdb")
        with sqlite3.connect(database) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])

        second = self.start()
        self.assertTrue(second.wait_hi())
        self.assertEqual(self.leftovers(root), [])
        self.assertEqual(second.quit(), 0)
        with sqlite3.connect(database) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])


class ReadOnly(ShellCase):
    """Needs root inside a private mount namespace (in_mount_namespace.sh)."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or not os.environ.get("ORVEX_IN_MOUNT_NAMESPACE"):
            self.skipTest("needs root in a private mount namespace")

    def test_read_only_volume(self):
        """The device loads from a read-only stick and serves reads; writes fail, nothing on
        the stick changes."""
        root = self.env.device_stick("stickA")
        with sqlite3.connect(os.path.join(root, "orvex-data", "conf", "orvexdb")) as db:
            db.execute("INSERT INTO projects (name) VALUES ('Song')")
        subprocess.run(["mount", "--bind", root, root], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", root], check=True)
        try:
            before = checksums(root)
            self.env.set_volumes([(root, "exfat")])
            p = self.start()
            self.assertTrue(p.wait_hi())
            status, body = graphql("{ projects { name } }")
            self.assertEqual((status, json.loads(body)), (200, {"data": {"projects": [{"name": "Song"}]}}))
            # The refused write is an error of the field, never a plain "false".
            status, body = graphql('mutation { setConfig(name: "theme", value: "2") }')
            answer = json.loads(body)
            self.assertEqual((status, answer["data"]), (200, {"setConfig": None}))
            self.assertIn("Library database error: attempt to write a readonly database",
                          answer["errors"][0]["message"])
            uploads = uploads_built()
            if uploads:
                upload = self.env.path("tmp", "small.wav")
                with wave.open(upload, "wb") as w:
                    w.setnchannels(1)
                    w.setsampwidth(2)
                    w.setframerate(48000)
                    w.writeframes(b"\x00\x00" * 4800)
                run = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-F",
                                      "track_file=@" + upload, "-F", "project_id=MQ==", "-F", "track_name=t",
                                      HTTP + "/upload"], capture_output=True, text=True, timeout=60)
                self.assertEqual(run.stdout.strip(), "500")
            self.assertEqual(p.quit(), 0)
            self.assertEqual(checksums(root), before)
            if not uploads:
                self.skipTest("reads, the refused mutation and the unchanged files checked; " + UPLOADS_MISSING)
        finally:
            subprocess.run(["umount", root])


if __name__ == "__main__":
    unittest.main()
