"""Screenshots of orvex-virtual on Xvfb with trayer, run by scripts/screenshots.sh (not in CI).

Usage (inside an X server): screenshots.py <build folder>
Writes <build>/screenshots/: the desktop at start-up (the tray icon, no window), then the window
with no stick, with a stick offered for creation, with the device running and stopped.
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_e2e  # noqa: E402
import tray_test  # noqa: E402
from shell_e2e import Env, Program, http, raw_client, wait_until  # noqa: E402

BLUE = bytes([0x00, 0xA8, 0xF1])  # the action button


def geometry(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    value = {}
    for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
        line = next(l for l in info.split("\n") if l.strip().startswith(key + ":"))
        value[key] = int(line.split(":")[1])
    return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"], value["Height"])


def grab(path=None, area=None, raw=False):
    """A shot of the screen or of an area (x, y, w, h): a PNG file, or raw RGB bytes."""
    display = os.environ["DISPLAY"]
    args = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab"]
    if area:
        x, y, w, h = area
        args += ["-video_size", "%dx%d" % (w, h), "-i", "%s+%d,%d" % (display, x, y)]
    else:
        args += ["-i", display]
    args += ["-frames:v", "1"]
    if raw:
        return subprocess.run(args + ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True,
                              check=True).stdout
    subprocess.run(args + [path], check=True)
    return None


def button_centre(area):
    """The middle of the blue action button in the window's area: the rows with a long run of
    its colour (the logo and the info icon share the colour, in shorter runs)."""
    x, y, w, h = area
    pixels = grab(area=area, raw=True)
    rows = []
    for row in range(h):
        line = pixels[row * w * 3:(row + 1) * w * 3]
        xs = [i // 3 for i in range(0, len(line) - 2, 3) if line[i:i + 3] == BLUE]
        if len(xs) > 80:
            rows.append((row, min(xs), max(xs)))
    if not rows:
        return None
    return (rows[0][1] + rows[0][2]) // 2, (rows[0][0] + rows[-1][0]) // 2


def main():
    build = os.path.abspath(sys.argv[1])
    out = os.path.join(build, "screenshots")
    os.makedirs(out, exist_ok=True)
    shell_e2e.MAKE_DEVICE = os.path.join(build, "tests", "simulator", "simulator_make_device")
    env = Env("/tmp/orvex-screenshots")  # the stick's path shows in the window
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "32", "--tint", "0x303030", "--transparent", "true", "--alpha", "0"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    program = None
    try:
        wait_until(lambda: '"panel": ("panel" "trayer")' in tray_test.tree(), 10)
        subprocess.run(["xdotool", "mousemove", "1000", "700"], check=True)  # the pointer off the window
        program = Program(env, "it", binary=os.path.join(build, "simulator", "orvex-virtual"), QT_QPA_PLATFORM="xcb")
        if not wait_until(tray_test.tray_icon, 15):
            sys.exit("no tray icon")
        time.sleep(2)  # the splash is over, the first pass has run
        grab(os.path.join(out, "desktop-startup.png"))

        ipc = wait_until(raw_client, 10)
        ipc.send(0x1, b"ipc-orvex-virtual-show")
        window = wait_until(lambda: tray_test.visible_windows(tray_test.TITLE), 10)[0]
        time.sleep(1)
        area = geometry(window)
        grab(os.path.join(out, "window-no-stick.png"), area)

        stick = env.stick("media/STICK")
        env.set_volumes([(stick, "exfat")])
        time.sleep(2.5)
        grab(os.path.join(out, "window-create.png"), area)

        env.device_stick("media/STICK")
        if not wait_until(lambda: http()[0] == 200, 15):
            sys.exit("the device did not start")
        time.sleep(1)
        grab(os.path.join(out, "window-running.png"), area)

        centre = button_centre(area)
        if not centre:
            sys.exit("no action button found")
        subprocess.run(["xdotool", "mousemove", str(area[0] + centre[0]), str(area[1] + centre[1]), "click", "1"],
                       check=True)
        def last_status():
            statuses = re.findall(r'Virtual Device status "(\w+)"', env.log_text())
            return statuses[-1] if statuses else None
        if not wait_until(lambda: last_status() == "Stopped" and http()[0] == 0, 10):
            sys.exit("the device did not stop")
        subprocess.run(["xdotool", "mousemove", "1000", "700"], check=True)  # no hover colour on the button
        time.sleep(1)
        grab(os.path.join(out, "window-stopped.png"), area)
        ipc.sock.close()
        program.wait()
    finally:
        if program:
            program.finish()
        trayer.terminate()
        env.cleanup()
    print("screenshots in", out)


if __name__ == "__main__":
    main()
