"""End-to-end checks of the virtual device and its server through the harness."""
import asyncio
import json
import os
import shutil
import socket
import sqlite3
import sys
import tempfile
import time

import websockets

from harness import Checks, Harness, free_port

BINARY = sys.argv[1]
check = Checks()


def multipart(fields):
    boundary = "----orvexboundary"
    body = "".join('--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n' % (boundary, k, v)
                   for k, v in fields.items()) + "--%s--\r\n" % boundary
    return body.encode(), "multipart/form-data; boundary=" + boundary


def setting(db, name):
    with sqlite3.connect(db) as c:
        row = c.execute("SELECT value FROM config WHERE name = ?", (name,)).fetchone()
    return row[0] if row else None


def raw(port, request, timeout=5):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.sendall(request)
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        pass
    s.close()
    return data


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return False
    except OSError:
        return True


def creation_record_and_routes(tmp):
    root = os.path.join(tmp, "vol")
    os.makedirs(root)
    h = Harness(BINARY, root, "--device-id", "OXVnTEST0001", create="Orvex Stage16:128:Stage")
    try:
        check(h.wait_status("Running"), "device runs")
        data = os.path.join(root, "orvex-data")
        with open(os.path.join(data, "orvex.json")) as f:
            check(f.read() == '{\n    "device": "Orvex Stage16",\n    "memory": 128\n}\n', "descriptor text")
        db = os.path.join(data, "conf", "orvexdb")
        check(setting(db, "orvex_name") == "Stage", "name in the database")
        with open(os.path.join(data, "config.ini")) as f:
            check("Stage" in f.read(), "name in config.ini")
        status, ctype, body = h.get("/virtual")
        check(status == 200 and ctype == "application/json", "/virtual answer")
        check(json.loads(body) == {"name": "OXVnTEST0001", "txt": {"datasize": 0, "device": "Orvex Stage16",
              "name": "Stage", "size": 128, "spare": 0, "user": "", "version": "4.0.0"}}, "/virtual record")
        check(body.index('"name"') < body.index('"txt"') and body.index('"datasize"') < body.index('"version"'),
              "record key order")
        check(h.get("/hi") == (200, "text/plain", "Hi, I'm a Orvex and I'm connected."), "greeting")
        check(h.get("/nope") == (404, "text/json", '{"error": 404, "message": ""}'), "404 object")
        reply = raw(h.http, b"POST /link HTTP/1.1\r\nHost: x\r\nContent-Length: 20000000\r\n\r\n")
        check(reply.startswith(b"HTTP/1.1 413"), "413 without reading")
        status, ctype, body = h.get("/manager-data/")
        check(status == 200 and "Orvex manager" in body, "manager files")
        reply = raw(h.http, b"GET /manager/logo.png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        check(b"Location: /manager-data/logo.png\r\n" in reply, "picture redirect")
        reply = raw(h.http, b"GET /manager-data/../../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        check(reply.startswith(b"HTTP/1.1 404"), "no escape from the web files")
        # Transfer mode and link.
        check(h.get("/transfer_mode")[2] == "true" and h.get("/exit_transfer_mode")[2] == "false"
              and h.get("/transfer_mode")[2] == "true", "transfer-mode routes")
        body, ctype = multipart({"id": "OXSn12345678901234"})
        check(h.post("/link", body, ctype) == (200, '{"status":"ok"}'), "link")
        check(setting(db, "linked") == "OXSn1234567890", "linked stored")
        with open(os.path.join(data, "config.ini")) as f:
            check("OXSn1234567890" in f.read(), "linked in config.ini")
        body, ctype = multipart({"id": "OXRn1"})
        check(h.post("/link", body, ctype) == (500, '{"error": 500, "message": "incompatible devices"}'), "incompatible")
        check(h.post("/link", b"id=x", "application/x-www-form-urlencoded") == (500, '{"error": 500, "message": "No id sent"}'),
              "urlencoded link")
        check(h.post("/unlink", b"", "application/x-www-form-urlencoded")[0] == 200 and setting(db, "linked") == "",
              "unlink clears")
        # GraphQL over HTTP on the device service.
        check(h.post("/", {"query": "{ transfer_mode }"}) == (200, '{"data":{"transfer_mode":true}}'), "GraphQL transfer_mode")
        check(h.post("/", {"query": "{ transfer_mode "}) == (500, '{"error": 500, "message": "Generic server error"}'),
              "syntax error")
        h.post("/", {"query": "mutation P($s: String!, $p: String!) { setPassword(ssid: $s, password: $p) }",
                     "variables": {"s": "home", "p": "hunter2-SECRET"}})
        h.post("/", {"query": 'mutation { setPassword(ssid: "home", password: "hunter2-SECRET") }'})
        h.post("/", {"query": 'mutation { setConfig(name: "remote_pin", value: "918273") }'})
        asyncio.run(subscription(h))
    finally:
        check(h.stop() == 0, "harness exits cleanly")
    log = h.log_text()
    check("hunter2-SECRET" not in log and "918273" not in log, "no secret in the log")
    check(any("request: " in line and "setPassword" in line for line in log.splitlines()), "request lines name setPassword")
    # Creating again empties the library folders and keeps config.ini.
    planted = os.path.join(root, "orvex-data", "projects", "planted.txt")
    open(planted, "w").close()
    again = Harness(BINARY, root, create="Orvex Stage16:128:Again")
    try:
        check(again.wait_status("Running"), "re-created device runs")
        check(not os.path.exists(planted), "projects emptied")
        with open(os.path.join(root, "orvex-data", "config.ini")) as f:
            check("Again" in f.read(), "config.ini kept and updated")
    finally:
        again.stop()


async def subscription(h):
    async with websockets.connect("ws://127.0.0.1:%d/" % h.ws, subprotocols=["graphql-ws"]) as ws:
        check(ws.subprotocol == "graphql-ws", "sub-protocol")
        await ws.send('{"id":"7","type":"start","payload":{"query":"subscription { playerState { status } }"}}')
        check(await asyncio.wait_for(ws.recv(), 5) == '{"type":"connection_ack","payload":{}}', "ack")
        # An idle player does not stop again: no update, no frame (deliveries are checked with a
        # stand-in player in the server's own tests).
        check(await asyncio.to_thread(h.post, "/", {"query": "mutation { stop }"}) == (200, '{"data":{"stop":false}}'),
              "stop on an idle player")
        try:
            frame = await asyncio.wait_for(ws.recv(), 0.7)
        except asyncio.TimeoutError:
            frame = None
        check(frame is None, "no frame without an update")


def load_table(tmp):
    def prepared(name, descriptor):
        root = os.path.join(tmp, name)
        os.makedirs(os.path.join(root, "orvex-data"))
        with open(os.path.join(root, "orvex-data", "orvex.json"), "w") as f:
            f.write(descriptor)
        return root

    for fs in ("exfat", "EXFAT"):
        root = os.path.join(tmp, "fs-" + fs)
        os.makedirs(root)
        h = Harness(BINARY, root, create="Orvex:32:x", fs=fs)
        check(h.wait_status("Running"), "fs %s loads" % fs)
        h.stop()
    for fs in ("apfs", "vfat"):
        root = prepared("fs-" + fs, '{"device": "Orvex", "memory": 32}')
        h = Harness(BINARY, root, fs=fs)
        check(not h.wait_status("Running", 3) and refused(h.http), "fs %s never starts" % fs)
        h.stop()
    h = Harness(BINARY, prepared("lower", '{"device": "orvex", "memory": 32}'))
    check(not h.wait_status("Running", 3), "model 'orvex' refused")
    h.stop()
    h = Harness(BINARY, prepared("nomem", '{"device": "Orvex"}'))
    check(h.wait_status("Running"), "no memory runs")
    check(json.loads(h.get("/virtual")[2])["txt"]["size"] == 0, "no memory: size 0")
    h.stop()
    for model, code in (("Orvex", "OXRn_VIRTUAL"), ("Orvex Stage16", "OXSn_VIRTUAL"), ("Orvex Mini", "OXMn_VIRTUAL")):
        h = Harness(BINARY, prepared("m-" + model.replace(" ", ""), '{"device": "%s", "memory": 64}' % model))
        check(h.wait_status("Running"), model + " runs")
        check(h.post("/", {"query": "{ sysStatus { orvex_code } }"}) == (200, '{"data":{"sysStatus":{"orvex_code":"%s"}}}' % code),
              model + " code")
        h.stop()


def gate(tmp):
    root = os.path.join(tmp, "gate")
    os.makedirs(root)
    h = Harness(BINARY, root, "--transfer-off", create="Orvex:32:g")
    try:
        check(h.wait_status("Running"), "gated device runs")
        time.sleep(0.3)
        check(h.post("/", {"operationName": "transfer_mode", "query": "{ transfer_mode }"}) ==
              (200, '{"data":{"transfer_mode":false}}'), "gate: transfer_mode")
        for doc in ({"operationName": "transfer_mode", "query": "mutation { stop }"},
                    {"operationName": "transfer_mode", "query": "{ transfer_mode projects { id } }"},
                    {"query": "{ transfer_mode }"}):
            check(h.post("/", doc) == (403, '{"error": 403, "message": "Unauthorized"}'), "gate refuses %s" % doc)
    finally:
        h.stop()


def start_failure_and_unload(tmp):
    root = os.path.join(tmp, "taken")
    os.makedirs(root)
    port = free_port()
    blocker = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    blocker.bind(("::", port))
    blocker.listen()
    h = Harness(BINARY, root, create="Orvex:32:t", http=port)
    try:
        check(h.wait_status("StartFailed"), "start fails on a taken port")
        check("Running" not in h.seen, "never Running while the port is taken")
        check("Cannot bind the HTTP port" in h.log_text(), "bind failure logged")
        blocker.close()
        check(h.wait_status("Running"), "next pass runs")
        check(h.get("/hi")[0] == 200, "greeting after the retry")
        # Removing the device folder unloads it.
        shutil.rmtree(os.path.join(root, "orvex-data"))
        started = time.time()
        check(h.wait_status("Unloaded", 4) and time.time() - started < 3, "unloaded within 2 s")
        check(refused(h.http), "server gone after unload")
        check(not h.wait_status("Stopped", 1.5), "status stays Unloaded after done")
    finally:
        blocker.close()
        check(h.stop() == 0, "harness exits after unload")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        creation_record_and_routes(tmp)
        load_table(tmp)
        gate(tmp)
        start_failure_and_unload(tmp)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
