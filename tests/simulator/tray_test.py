"""orvex-virtual on a real X server with a tray (run under xvfb-run): the program shows only its
tray icon at start-up, the companion's "show" maps the window, closing the window hides it
while the device keeps serving, and a click on the tray icon maps it again."""
import ctypes
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_e2e import ShellCase, http, raw_client, wait_until  # noqa: E402

TITLE = "Talvo 1.1.0"


def tree():
    return subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout


def viewable(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in info


def visible_windows(name):
    """Ids of the viewable windows with exactly this name."""
    run = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)],
                         capture_output=True, text=True)
    return run.stdout.split()


def tray_icon():
    """The program's window embedded in trayer's panel, or None."""
    lines = tree().split("\n")
    for i, line in enumerate(lines):
        if '"panel": ("panel" "trayer")' in line:
            for inner in lines[i + 1:]:
                match = re.search(r'(0x[0-9a-f]+) "orvex-virtual": \("orvex-virtual" "orvex-virtual"\)', inner)
                if match:
                    return match.group(1)
    return None


def send_close(window):
    """What a window manager's close button sends: WM_DELETE_WINDOW."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    window = int(window, 0)
    display = x.XOpenDisplay(None)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


class Tray(ShellCase):
    def setUp(self):
        super().setUp()
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs an X server (run under xvfb-run)")
        self.trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                        "--height", "32"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_until(lambda: '"panel": ("panel" "trayer")' in tree(), 10), "trayer has no panel")

    def tearDown(self):
        super().tearDown()
        self.trayer.terminate()
        self.trayer.wait(timeout=10)

    def test_tray_and_window(self):
        root = self.env.device_stick("stickA")
        self.env.set_volumes([(root, "exfat")])
        p = self.start(QT_QPA_PLATFORM="xcb")
        icon = wait_until(tray_icon, 15)
        self.assertIsNotNone(icon, "no tray icon in the panel")
        self.assertTrue(wait_until(lambda: viewable(icon), 10))
        self.assertTrue(p.wait_hi())
        self.assertEqual(visible_windows(TITLE), [])

        ipc = wait_until(raw_client, 10)
        self.assertIsNotNone(ipc)
        ipc.send(0x1, b"ipc-orvex-virtual-show")
        windows = wait_until(lambda: visible_windows(TITLE), 10)
        self.assertEqual(len(windows), 1)

        send_close(windows[0])
        self.assertTrue(wait_until(lambda: not visible_windows(TITLE), 10), "closing left the window mapped")
        time.sleep(1)
        self.assertTrue(p.alive())
        self.assertEqual(http()[0], 200)

        subprocess.run(["xdotool", "mousemove", "--window", icon, "8", "8", "click", "1"], check=True)
        self.assertTrue(wait_until(lambda: visible_windows(TITLE), 10), "a click on the tray icon did not open the window")

        ipc.sock.close()
        self.assertEqual(p.wait(), 0)


if __name__ == "__main__":
    unittest.main()
