"""Screenshots of orvex-virtual on Xvfb with openbox and trayer, run by scripts/screenshots.sh
(not in CI).

Usage (inside an X server): screenshots.py <build folder>
Writes <build>/screenshots/: the desktop at start-up (the tray icon, no window), then the window
with no stick, with a stick offered for creation, with the device running and stopped; the tray
menu and the quit question; a stick whose device data cannot be read, the wizard's overwrite
warning on it, the creation failure box and the wizard's failure page.
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_e2e  # noqa: E402
import tray_test  # noqa: E402
from shell_e2e import Env, Program, http, raw_client, wait_until  # noqa: E402

BLUE = bytes([0x00, 0xA8, 0xF1])  # the action button


def frame_of(window):
    """The window manager's frame around a window: its ancestor just below the root."""
    root = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
    root_id = re.search(r"Window id: (0x[0-9a-f]+)", root).group(1)
    while True:
        info = subprocess.run(["xwininfo", "-children", "-id", window], capture_output=True, text=True).stdout
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", info).group(1)
        if int(parent, 16) == int(root_id, 16):
            return window
        window = parent


def geometry(window, frame=False):
    """(x, y, w, h) of a window; with frame, of the window manager's frame around it."""
    if frame:
        window = frame_of(window)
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


def button_centre(area, from_row=0, run=80):
    """The middle of the blue action button in the window's area: the rows with a long run of
    its colour (the logo and the info icon share the colour, in shorter runs). from_row skips
    the rows above it (the wizard's buttons sit at its bottom)."""
    x, y, w, h = area
    pixels = grab(area=area, raw=True)
    rows = []
    for row in range(from_row, h):
        line = pixels[row * w * 3:(row + 1) * w * 3]
        xs = [i // 3 for i in range(0, len(line) - 2, 3) if line[i:i + 3] == BLUE]
        if len(xs) > run:
            rows.append((row, min(xs), max(xs)))
    if not rows:
        return None
    return (rows[0][1] + rows[0][2]) // 2, (rows[0][0] + rows[-1][0]) // 2


def click_blue_button(area, from_row=0, run=80):
    centre = button_centre(area, from_row, run)
    if not centre:
        sys.exit("no blue button found")
    subprocess.run(["xdotool", "mousemove", str(area[0] + centre[0]), str(area[1] + centre[1]), "click", "1"],
                   check=True)
    subprocess.run(["xdotool", "mousemove", "1000", "700"], check=True)  # no hover colour


def one_window(title, timeout=10):
    """The one viewable window with this title, or exit."""
    windows = wait_until(lambda: tray_test.visible_windows(title), timeout)
    if not windows or len(windows) != 1:
        sys.exit("expected one window titled %r, found %r" % (title, windows))
    return windows[0]


def key(window, *keys):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True)
    subprocess.run(["xdotool", "key"] + list(keys), check=True)


def wm_running():
    root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
    return "window id" in root


def main():
    build = os.path.abspath(sys.argv[1])
    out = os.path.join(build, "screenshots")
    os.makedirs(out, exist_ok=True)
    shell_e2e.MAKE_DEVICE = os.path.join(build, "tests", "simulator", "simulator_make_device")
    env = Env("/tmp/orvex-screenshots")  # the stick's path shows in the window
    openbox = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_until(wm_running, 10):
        sys.exit("openbox did not start")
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

        # The tray menu (a right click on the icon), then "Esci" and its question, answered No.
        icon = tray_test.tray_icon()
        subprocess.run(["xdotool", "mousemove", "--window", icon, "8", "8", "click", "3"], check=True)
        time.sleep(1)
        grab(os.path.join(out, "tray-menu.png"))
        subprocess.run(["xdotool", "key", "Up", "Return"], check=True)
        question = one_window("Talvo")
        time.sleep(0.5)
        grab(os.path.join(out, "quit-question.png"), geometry(question, frame=True))
        key(question, "Escape")
        if not wait_until(lambda: not tray_test.visible_windows("Talvo"), 10) or not program.alive():
            sys.exit("the quit question did not close with No")

        # A stick whose device data cannot be read, and whose "conf" is a file: the page says so,
        # the wizard asks before overwriting, and the creation fails.
        shutil.rmtree(stick)
        if not wait_until(lambda: last_status() == "Unloaded", 10):
            sys.exit("the stopped device was not unloaded")
        old = env.stick("media/OLDSTICK")
        os.makedirs(os.path.join(old, "orvex-data"))
        with open(os.path.join(old, "orvex-data", "orvex.json"), "w") as f:
            f.write('{"device": "Orvex Stage16", "mem')
        with open(os.path.join(old, "orvex-data", "conf"), "w") as f:
            f.write("not a folder\n")
        env.set_volumes([(old, "exfat")])
        if not wait_until(lambda: "Device descriptor not loaded" in env.log_text(), 10):
            sys.exit("the stick with unreadable data was not offered")
        time.sleep(1)
        grab(os.path.join(out, "window-unreadable.png"), area)
        click_blue_button(area)
        wizard = one_window("Crea Talvo")
        time.sleep(1)
        wizard_area = geometry(wizard)
        click_blue_button(wizard_area, from_row=wizard_area[3] - 90, run=40)  # "Avanti"
        time.sleep(1)
        click_blue_button(wizard_area, from_row=wizard_area[3] - 90, run=40)  # "Crea"
        warning = one_window("Attenzione")
        time.sleep(0.5)
        grab(os.path.join(out, "wizard-overwrite-warning.png"), geometry(warning, frame=True))
        key(warning, "Return")  # Yes
        if not wait_until(lambda: "Creation failed on" in env.log_text(), 15):
            sys.exit("the creation did not fail")
        failure = one_window("Attenzione")
        time.sleep(0.5)
        grab(os.path.join(out, "wizard-creation-failed.png"), geometry(failure, frame=True))
        key(failure, "Return")  # OK
        if not wait_until(lambda: not tray_test.visible_windows("Attenzione"), 10):
            sys.exit("the failure box did not close")
        time.sleep(1)
        grab(os.path.join(out, "wizard-failed-page.png"), geometry(wizard, frame=True))
        click_blue_button(wizard_area, from_row=wizard_area[3] - 90, run=40)  # "Chiudi"
        if not wait_until(lambda: not tray_test.visible_windows("Crea Talvo"), 10):
            sys.exit("the wizard did not close")

        ipc.sock.close()
        program.wait()
    finally:
        if program:
            program.finish()
        trayer.terminate()
        openbox.terminate()
        env.cleanup()
    print("screenshots in", out)


if __name__ == "__main__":
    main()
