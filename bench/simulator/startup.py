"""Start-up and idle of orvex-virtual next to its floor (bench_simulator_floor), for compare.sh.

Both run offscreen in private HOME/XDG/TMPDIR folders and load one prepared device folder listed
through the test volume file. Five alternating runs of each, medians:
- start-up: from the exec to the first 200 on GET /hi (the program's figure less its 1000 ms
  splash is compared with the floor's);
- then the idle seconds with no client: CPU time (utime+stime of /proc/<pid>/stat) as a share of
  one core, and VmRSS at their end.

Usage: startup.py <orvex-virtual> <bench_simulator_floor> [idle seconds] [runs]
"""
import asyncio
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

SPLASH_MS = 1000
TICKS = os.sysconf("SC_CLK_TCK")


def hi():
    try:
        with urllib.request.urlopen("http://127.0.0.1:58080/hi", timeout=1) as reply:
            return reply.status == 200
    except OSError:
        return False


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def ipc_close():
    """The companion's connect and disconnect: orvex-virtual's way to end."""
    import websockets

    async def run():
        async with websockets.connect("ws://127.0.0.1:58889"):
            pass
    asyncio.run(run())


class Folder:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="orvex-bench-")
        for name in ("home", "config", "data", "tmp", "sys", "stick/orvex-data"):
            os.makedirs(os.path.join(self.root, name))
        os.makedirs(os.path.join(self.root, "run"), mode=0o700)
        with open(os.path.join(self.root, "stick", "orvex-data", "orvex.json"), "w") as f:
            f.write('{"device":"Orvex Stage16","memory":128}')
        with open(os.path.join(self.root, "volumes"), "w") as f:
            f.write("%s\text4\n%s\texfat\n" % (os.path.join(self.root, "sys"), self.stick()))

    def stick(self):
        return os.path.join(self.root, "stick")

    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "LC_"))}
        env.update(HOME=os.path.join(self.root, "home"), XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   XDG_DATA_HOME=os.path.join(self.root, "data"), XDG_RUNTIME_DIR=os.path.join(self.root, "run"),
                   TMPDIR=os.path.join(self.root, "tmp"), QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8",
                   ORVEX_VIRTUAL_TEST_VOLUMES=os.path.join(self.root, "volumes"))
        return env


def measure(command, env, idle, stop):
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not hi():
        if proc.poll() is not None or time.monotonic() - start > 60:
            proc.kill()
            sys.exit("%s did not answer on /hi" % command[0])
        time.sleep(0.005)
    startup_ms = (time.monotonic() - start) * 1000
    before = cpu_seconds(proc.pid)
    time.sleep(idle)
    cpu = (cpu_seconds(proc.pid) - before) / idle
    rss = rss_kib(proc.pid)
    stop(proc)
    proc.wait(timeout=30)
    while hi():  # the port is free again before the next run
        time.sleep(0.05)
    return startup_ms, cpu, rss


def ratio(a, b):
    return "%.2fx" % (a / b) if b > 0 else "n/a (floor 0)"


def main():
    program, floor = sys.argv[1], sys.argv[2]
    idle = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    folder = Folder()
    try:
        env = folder.env()
        # A first, unmeasured load seeds the device's library.
        measure([floor, folder.stick()], env, 0.1, lambda p: p.terminate())
        results = {"program": [], "floor": []}
        for i in range(runs):
            results["program"].append(measure([program], env, idle, lambda p: ipc_close()))
            results["floor"].append(measure([floor, folder.stick()], env, idle, lambda p: p.terminate()))
            p, f = results["program"][-1], results["floor"][-1]
            print("run %d: program %.0f ms, %.3f%% CPU, %d KiB; floor %.0f ms, %.3f%% CPU, %d KiB"
                  % (i + 1, p[0], p[1] * 100, p[2], f[0], f[1] * 100, f[2]))
        med = {k: [statistics.median(r[i] for r in v) for i in range(3)] for k, v in results.items()}
        p_start, p_cpu, p_rss = med["program"]
        f_start, f_cpu, f_rss = med["floor"]
        print("start-up to the first 200 on /hi (median of %d): program %.0f ms (%.0f ms less the %d ms splash), "
              "floor %.0f ms, ratio %s (target <= 2x)"
              % (runs, p_start, p_start - SPLASH_MS, SPLASH_MS, f_start, ratio(p_start - SPLASH_MS, f_start)))
        print("idle CPU over %.0f s (median): program %.3f%% of one core (target < 1%%), floor %.3f%%, ratio %s"
              % (idle, p_cpu * 100, f_cpu * 100, ratio(p_cpu, f_cpu)))
        print("VmRSS after the idle time (median): program %.1f MiB, floor %.1f MiB, ratio %s (target <= 1.5x)"
              % (p_rss / 1024, f_rss / 1024, ratio(p_rss, f_rss)))
    finally:
        shutil.rmtree(folder.root, ignore_errors=True)


if __name__ == "__main__":
    main()
