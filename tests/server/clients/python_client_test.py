"""The "graphql-ws" protocol with Python's websockets client against the server host."""
import asyncio
import json
import sys

import websockets

from hostproc import Host

SUB = "subscription { playerState { status } }"
ACK = '{"type":"connection_ack","payload":{}}'
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def stop_frame(ident):
    return '{"id":"%s","payload":{"data":{"playerState":{"status":"STOP"}}},"type":"data"}' % ident


async def silent(ws, seconds):
    try:
        message = await asyncio.wait_for(ws.recv(), seconds)
        return message
    except asyncio.TimeoutError:
        return None


def start(ident, query, variables=None):
    payload = {"query": query}
    if variables is not None:
        payload["variables"] = variables
    import json
    return json.dumps({"id": ident, "type": "start", "payload": payload})


async def protocol(host):
    async with websockets.connect(host.url, subprotocols=["graphql-ws"]) as first:
        check(first.subprotocol == "graphql-ws", "handshake selects graphql-ws")
        await first.send('{"type":"connection_init","payload":{}}')
        check(await silent(first, 1.0) is None, "nothing after connection_init")
        await first.send('{"id":"7","type":"start","payload":{"query":"%s"}}' % SUB)
        check(await asyncio.wait_for(first.recv(), 5) == ACK, "ack after start")
        async with websockets.connect(host.url, subprotocols=["graphql-ws"]) as second:
            await second.send('{"id":"1","type":"start","payload":{"query":"%s"}}' % SUB)
            check(await asyncio.wait_for(second.recv(), 5) == ACK, "second ack")
            status, body = await asyncio.to_thread(host.post, {"query": "mutation { stop }"})
            check(status == 200, "stop mutation answered")
            check(await asyncio.wait_for(first.recv(), 5) == stop_frame("7"), "first data frame")
            check(await asyncio.wait_for(second.recv(), 5) == stop_frame("1"), "second data frame")
            check(await silent(first, 0.5) is None, "exactly one frame per update")
            # "stop" with the other client's id ends nothing; its own id ends the subscription.
            await first.send('{"id":"1","type":"stop"}')
            await first.send('{"id":"7","type":"stop"}')
            await asyncio.sleep(0.3)
            await asyncio.to_thread(host.post, {"query": "mutation { stop }"})
            check(await asyncio.wait_for(second.recv(), 5) == stop_frame("1"), "second still subscribed")
            check(await silent(first, 0.7) is None, "stopped subscription is silent")
        # Not a subscription: the protocol's error for that id.
        await first.send('{"id":"3","type":"start","payload":{"query":"{ transfer_mode }"}}')
        refused = json.loads(await asyncio.wait_for(first.recv(), 5))
        check(refused.get("type") == "error" and refused.get("id") == "3"
              and isinstance(refused.get("payload"), list) and refused["payload"][0].get("message"),
              "query over the socket gets an error frame")
        # Ids are canonicalised.
        await first.send('{"id":" 07","type":"start","payload":{"query":"%s"}}' % SUB)
        check(await asyncio.wait_for(first.recv(), 5) == ACK, "ack for ' 07'")
        await first.send('{"id":7,"type":"start","payload":{"query":"%s"}}' % SUB)
        check(await asyncio.wait_for(first.recv(), 5) == ACK, "ack for numeric id")
        await asyncio.to_thread(host.post, {"query": "mutation { stop }"})
        frames = sorted([await asyncio.wait_for(first.recv(), 5) for _ in range(2)])
        check(frames == sorted([stop_frame("7"), stop_frame("0")]), "ids 7 and 0")
        # Variables with a secret: subscribed, and the secret never reaches the log.
        await first.send(start("9", "subscription S { playerState { status } }", {"p": "hunter2-SECRET"}))
        check(await asyncio.wait_for(first.recv(), 5) == ACK, "ack with variables")

    async with websockets.connect(host.url) as bare:
        await bare.send('{"id":"2","type":"start","payload":{"query":"%s"}}' % SUB)
        check(await asyncio.wait_for(bare.recv(), 5) == ACK, "client without sub-protocol")
    try:
        async with websockets.connect(host.url, subprotocols=["graphql-transport-ws"]) as other:
            check(other.subprotocol != "graphql-transport-ws", "other protocol never accepted")
            check(False, "handshake offering only graphql-transport-ws is refused")
    except (websockets.exceptions.InvalidHandshake, websockets.exceptions.InvalidStatusCode, OSError, websockets.exceptions.ConnectionClosed):
        pass


async def gated(host):
    async with websockets.connect(host.url, subprotocols=["graphql-ws"]) as ws:
        await ws.send('{"id":"1","type":"start","payload":{"query":"%s"}}' % SUB)
        check(await silent(ws, 1.0) is None, "transfer mode off: start gets no ack")
    status, body = host.post({"operationName": "transfer_mode", "query": "{ transfer_mode }"})
    check((status, body) == (200, '{"data":{"transfer_mode":false}}'), "transfer_mode answered while off")
    status, body = host.post({"operationName": "transfer_mode", "query": "mutation { stop }"})
    check((status, body) == (403, '{"error": 403, "message": "Unauthorized"}'), "gate by name refused")


def main():
    binary = sys.argv[1]
    host = Host(binary)
    try:
        asyncio.run(protocol(host))
        host.post({"query": "mutation P($s: String!, $p: String!) { setPassword(ssid: $s, password: $p) }",
                   "variables": {"s": "home", "p": "hunter2-SECRET"}})
        host.post({"query": 'mutation { setPassword(ssid: "home", password: "hunter2-SECRET") }'})
        host.post({"query": 'mutation { setConfig(name: "remote_pin", value: "918273") }'})
    finally:
        check(host.stop() == 0, "host exits cleanly")
    log = host.dir_text
    check("hunter2-SECRET" not in log and "918273" not in log, "no secret in the log")
    check(sum(1 for line in log.splitlines() if "request: " in line and "setPassword" in line) == 2,
          "request lines name setPassword")
    check("Error in subscription subscribe()" in log, "subscribe error logged")
    check("WebSocketServer stopped, bye" in log and "Server done" in log, "both services ended")

    off = Host(binary, "--transfer-off")
    try:
        asyncio.run(gated(off))
    finally:
        check(off.stop() == 0, "gated host exits cleanly")

    total = 1
    print("%d passed, %d failed" % (0 if failures else total, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
