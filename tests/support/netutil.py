"""For the test scripts that start a server process: a free port to give it and a POST that
answers error statuses as well."""
import json
import socket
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


def post(url, data, content_type="application/json", timeout=30):
    """POSTs bytes as they are, anything else as JSON; answers (status, body text)."""
    body = data if isinstance(data, bytes) else json.dumps(data).encode()
    request = urllib.request.Request(url, data=body, headers={"Content-Type": content_type})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as reply:
            return reply.status, reply.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()
