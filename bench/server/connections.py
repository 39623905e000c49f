"""Opens IDLE connections that send nothing and SLOW ones that send one header line every 3 s,
then times, on new connections while they all stay open, GET /hi, a query and a mutation.
Prints one JSON line of milliseconds (null when no answer came within the limit)."""
import http.client
import json
import resource
import socket
import sys
import threading
import time

port, idle_count, slow_count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
limit = float(sys.argv[4]) if len(sys.argv) > 4 else 60.0

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
wanted = idle_count + slow_count + 256
if soft < wanted:
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))

idle = []
for _ in range(idle_count):
    s = socket.create_connection(("127.0.0.1", port))
    idle.append(s)
slow = []
for _ in range(slow_count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /hi HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    slow.append(s)

stop = threading.Event()


def trickle():
    while not stop.wait(3.0):
        for s in slow:
            try:
                s.sendall(b"X-Slow: 1\r\n")
            except OSError:
                pass


threading.Thread(target=trickle, daemon=True).start()
time.sleep(3.5)  # the connections are accepted and a first line has trickled


def timed(method, path, body=None):
    start = time.monotonic()
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=limit)
        c.request(method, path, body=body, headers={"Content-Type": "application/json"} if body else {})
        r = c.getresponse()
        r.read()
        ok = r.status == 200
        c.close()
    except OSError:
        return None
    return round((time.monotonic() - start) * 1000, 1) if ok else None


result = {
    "hi_ms": timed("GET", "/hi"),
    "query_ms": timed("POST", "/", json.dumps({"query": "{ mediaList { id name } transfer_mode }"})),
    "mutation_ms": timed("POST", "/", json.dumps({"query": 'mutation { setConfig(name: "bench_probe", value: "1") }'})),
}


def still_open(sockets):
    count = 0
    for s in sockets:
        s.setblocking(False)
        try:
            data = s.recv(1)
            if data:
                count += 1  # an answer (a timeout reply) came
        except BlockingIOError:
            count += 1
        except OSError:
            pass
    return count


result["idle_open"] = still_open(idle)
result["slow_open"] = still_open(slow)
stop.set()
print(json.dumps(result))
