"""Player control under heavy subscriptions. CLIENTS WebSocket clients each send 100 "start"s
of a 3000-alias document (the load that froze the player), then 16 of the heaviest documents
still accepted (100 fields, a different one each); the project plays, so every position update
is delivered; meanwhile `pause` (then `play` again) is timed 20 times over HTTP (an answer
that does not come within 30 s counts as none; three in a row end the run).
Prints one JSON line: pause times in ms, starts answered (ack or error), data messages seen."""
import asyncio
import http.client
import json
import statistics
import sys
import time

import websockets

http_port, ws_port, project, clients_count = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])


def post(query):
    """(ms, status); status 0 when no answer came within 30 s."""
    start = time.monotonic()
    try:
        c = http.client.HTTPConnection("127.0.0.1", http_port, timeout=30)
        c.request("POST", "/", body=json.dumps({"query": query}), headers={"Content-Type": "application/json"})
        r = c.getresponse()
        r.read()
        c.close()
        return (time.monotonic() - start) * 1000, r.status
    except OSError:
        return (time.monotonic() - start) * 1000, 0


def start_message(ident, query):
    return json.dumps({"id": str(ident), "type": "start", "payload": {"query": query}})


huge = "subscription { playerState { " + " ".join("a%d: status" % i for i in range(3000)) + " } }"


def heavy(client, n):
    # 100 fields: the root field and 99 aliases, different for every subscription.
    return "subscription { playerState { " + " ".join("c%ds%da%d: progress" % (client, n, i) for i in range(99)) + " } }"


async def main():
    counts = {"answered": 0, "data": 0}

    async def reader(ws):
        try:
            async for message in ws:
                kind = json.loads(message).get("type")
                if kind in ("connection_ack", "error"):
                    counts["answered"] += 1
                elif kind == "data":
                    counts["data"] += 1
        except websockets.exceptions.ConnectionClosed:
            pass

    sockets = []
    readers = []
    for c in range(clients_count):
        ws = await websockets.connect("ws://127.0.0.1:%d/" % ws_port, subprotocols=["graphql-ws"], max_size=None,
                                      ping_interval=None, close_timeout=1)
        sockets.append(ws)
        readers.append(asyncio.create_task(reader(ws)))
    for c, ws in enumerate(sockets):
        for i in range(100):
            await ws.send(start_message(i, huge))
        for i in range(16):
            await ws.send(start_message(1000 + i, heavy(c, i)))
    expected = clients_count * 116
    deadline = time.monotonic() + 120
    while counts["answered"] < expected and time.monotonic() < deadline:
        await asyncio.sleep(0.1)

    await asyncio.to_thread(post, 'mutation { play(project_id: "%s") }' % project)
    await asyncio.sleep(2.0)  # position updates flow
    pauses = []
    for _ in range(20):
        ms, status = await asyncio.to_thread(post, "mutation { pause }")
        pauses.append(round(ms, 1) if status == 200 else None)
        if pauses[-3:] == [None, None, None]:
            break  # the player's control no longer answers
        await asyncio.sleep(0.3)
        await asyncio.to_thread(post, 'mutation { play(project_id: "%s") }' % project)
        await asyncio.sleep(0.7)
    await asyncio.to_thread(post, "mutation { stop }")
    for ws in sockets:
        await ws.close()
    for r in readers:
        r.cancel()
    print(json.dumps({"pauses": pauses, "answered": counts["answered"], "expected": expected, "data": counts["data"]}))


asyncio.run(main())
