"""Runs the node legacy client against the server host; installs its pinned packages first."""
import os
import shutil
import subprocess
import sys

from hostproc import Host


def main():
    binary, work = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(work, exist_ok=True)
    for name in ("package.json", "package-lock.json", "node_client.js"):
        shutil.copy(os.path.join(here, name), work)
    if not os.path.isdir(os.path.join(work, "node_modules")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=work, check=True)
    host = Host(binary)
    try:
        result = subprocess.run(["node", "node_client.js", str(host.http), str(host.ws)], cwd=work, timeout=120)
    finally:
        code = host.stop()
    log = host.dir_text
    failures = []
    if result.returncode != 0:
        failures.append("node client")
    if code != 0:
        failures.append("host exit")
    # The client's unsubscribe ("stop") reached the server and ended the subscription.
    if "WS Req: type stop id 1" not in log:
        failures.append("stop message logged")
    if "WS Req: type connection_terminate" not in log:
        failures.append("connection_terminate logged")
    if failures:
        print("\n".join(line for line in log.splitlines() if "WS Req" in line))
    for failure in failures:
        print("FAIL:", failure)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
