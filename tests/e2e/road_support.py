"""Helpers of the main-road tests: what a person sees in the window, and what the mouse and
keyboard do to it.

- Screenshots of one window as RGB pixels, to find a colour (the waiting page's accent colour
  of its "Thử lại" button, a background colour that a page set) and where it is.
- Pointer gestures through the X test extension, as a user makes them: press-move-release,
  double click, Alt+F4 (the window manager's close).
- The window manager's state of a window (maximised).
- A stand-in for an unreachable site that counts connection attempts and resets each one,
  so that every probe of the waiting page fails like a refused connection, yet is seen.
- Pages of tests/e2e/pages/ served under other paths of the site.
"""

import os
import re
import socket
import struct
import subprocess
import threading
import time

import harness
import site_server
from harness import wait_until

# The accent colour of the waiting page (its "Thử lại" button) and the window background.
ACCENT = (0xC8, 0xE0, 0xBF)
WINDOW_BACKGROUND = (0x0C, 0x0C, 0x0C)

# Height of the waiting page's drag strip, in pixels.
STRIP_HEIGHT = 52


# ---------------------------------------------------------------------------------------------
# Screenshots

class Image:
    """RGB pixels of a screenshot, row by row."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def _matches(self, colour, tolerance, step):
        """Indexes of the pixels of about this colour, looking at every `step`-th pixel of
        every `step`-th row (a full pass in Python would take a second per screenshot)."""
        r0, g0, b0 = colour
        data = self.rgb
        row_bytes = self.width * 3
        for y in range(0, self.height, step):
            base = y * row_bytes
            for i in range(base, base + row_bytes, 3 * step):
                if (abs(data[i] - r0) <= tolerance and abs(data[i + 1] - g0) <= tolerance
                        and abs(data[i + 2] - b0) <= tolerance):
                    yield i // 3

    def _samples(self, step):
        return len(range(0, self.height, step)) * len(range(0, self.width, step))

    def share(self, colour, tolerance=6, step=4):
        """About the share of the pixels that have about this colour, 0 to 1."""
        found = sum(1 for _ in self._matches(colour, tolerance, step))
        return found / max(1, self._samples(step))

    def count(self, colour, tolerance=6, step=4):
        """About how many pixels have about this colour."""
        return round(self.share(colour, tolerance, step) * self.width * self.height)

    def box(self, colour, tolerance=6, step=2):
        """(left, top, right, bottom) of the pixels of about this colour, or None."""
        left = top = right = bottom = None
        for n in self._matches(colour, tolerance, step):
            x, y = n % self.width, n // self.width
            left = x if left is None else min(left, x)
            right = x if right is None else max(right, x)
            top = y if top is None else min(top, y)
            bottom = y
        return None if left is None else (left, top, right, bottom)


    def band(self, colour, min_width, tolerance=6):
        """(left, top, right, bottom) of the rows in which at least `min_width` pixels have
        about this colour, or None: a wide area of one colour (a button) among narrower
        ones (a picture's lines)."""
        rows = []
        for y in range(self.height):
            xs = [n % self.width for n in self._matches_row(y, colour, tolerance)]
            if len(xs) >= min_width:
                rows.append((y, min(xs), max(xs)))
        if not rows:
            return None
        return (min(r[1] for r in rows), rows[0][0], max(r[2] for r in rows), rows[-1][0])

    def _matches_row(self, y, colour, tolerance):
        r0, g0, b0 = colour
        data = self.rgb
        base = y * self.width * 3
        for i in range(base, base + self.width * 3, 3):
            if (abs(data[i] - r0) <= tolerance and abs(data[i + 1] - g0) <= tolerance
                    and abs(data[i + 2] - b0) <= tolerance):
                yield i // 3


def _read_ppm(data):
    # P6 header: magic, width, height, maximum value, each after white space; then the bytes.
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m:
        raise RuntimeError("the screenshot is not a PPM image")
    width, height, maximum = (int(g) for g in m.groups())
    if maximum != 255:
        raise RuntimeError(f"the screenshot has {maximum + 1} levels per channel, not 256")
    pixels = data[m.end():m.end() + width * height * 3]
    if len(pixels) != width * height * 3:
        raise RuntimeError("the screenshot is cut short")
    return Image(width, height, pixels)


def capture(desktop, window):
    """A screenshot of the window's client area."""
    result = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"],
                            env=dict(os.environ, DISPLAY=desktop.display), capture_output=True,
                            timeout=20)
    if result.returncode != 0:
        raise RuntimeError("import failed: " + result.stderr.decode(errors="replace").strip())
    return _read_ppm(result.stdout)


def wait_for_colour(desktop, window, colour, minimum, timeout=harness.DEFAULT_TIMEOUT,
                    tolerance=6, message=None):
    """Waits until at least `minimum` pixels of the window have about this colour; returns
    the screenshot."""
    def seen():
        image = capture(desktop, window)
        return image if image.count(colour, tolerance) >= minimum else None
    return wait_until(seen, timeout, interval=0.3,
                      message=message or f"{minimum} pixels of colour {colour}")


def wait_for_share(desktop, window, colour, share, timeout=harness.DEFAULT_TIMEOUT,
                   tolerance=6, message=None):
    """Waits until at least `share` of the window is about this colour."""
    def seen():
        image = capture(desktop, window)
        return image if image.share(colour, tolerance) >= share else None
    return wait_until(seen, timeout, interval=0.3,
                      message=message or f"{share:.0%} of the window in colour {colour}")


# ---------------------------------------------------------------------------------------------
# Pointer, keyboard and window manager

def _xdotool(desktop, *argv):
    return desktop._run(["xdotool", *[str(a) for a in argv]])


def press_and_drag(desktop, window, x, y, dx, dy, steps=10, timeout=harness.DEFAULT_TIMEOUT):
    """Presses the left button at (x, y) of the window, moves the pointer by (dx, dy) in small
    steps while holding it, and releases it once the window has moved.

    The page asks for the move when it sees the press, and the window manager then follows
    the pointer from where it was pressed: however late the request comes, a move of the
    pointer while the button is still held puts the window where the drag says."""
    start = desktop.geometry(window)[:2]
    _xdotool(desktop, "mousemove", "--window", window, x, y)
    _xdotool(desktop, "mousedown", "1")
    try:
        for _ in range(steps):
            _xdotool(desktop, "mousemove_relative", "--", dx // steps, dy // steps)
        deadline = time.monotonic() + timeout
        nudge = 1
        while desktop.geometry(window)[:2] == start and time.monotonic() < deadline:
            _xdotool(desktop, "mousemove_relative", "--", nudge, 0)
            nudge = -nudge
            time.sleep(0.1)
        # The last nudge back, so the pointer ends where the drag says.
        if nudge < 0:
            _xdotool(desktop, "mousemove_relative", "--", -1, 0)
        time.sleep(0.1)
    finally:
        _xdotool(desktop, "mouseup", "1")


def double_click(desktop, window, x, y):
    _xdotool(desktop, "mousemove", "--window", window, x, y)
    # Close together, so that the pair stays inside GTK's double-click time (0.4 s) even when
    # a busy machine holds the second click back.
    _xdotool(desktop, "click", "--repeat", "2", "--delay", "50", "1")
    # The drag that a press on a drag strip asks for may reach the window manager only after
    # the release, on a busy machine; it would then follow the pointer until the next click
    # and take every key. Escape ends such a drag where it began, as a user would.
    _xdotool(desktop, "key", "Escape")


def activate(desktop, window):
    """Brings the window to the front and gives it the focus, so that clicks reach it."""
    _xdotool(desktop, "windowactivate", "--sync", window)


def close_window(desktop, window, timeout=harness.DEFAULT_TIMEOUT):
    """Closes the window as a user does: focus it and press Alt+F4 (the window manager asks
    the window to close). Returns once the window is gone; the caller checks the outcome."""
    try:
        _xdotool(desktop, "windowactivate", "--sync", window)
    except RuntimeError:
        if window not in desktop.client_windows():
            return  # Gone while it was being focused.
        raise
    _xdotool(desktop, "key", "--clearmodifiers", "alt+F4")
    wait_until(lambda: window not in desktop.client_windows(), timeout=timeout,
               message="the window to close after Alt+F4")


def is_maximized(desktop, window):
    out = desktop._run(["xprop", "-id", str(window), "_NET_WM_STATE"], check=False)
    return ("_NET_WM_STATE_MAXIMIZED_VERT" in out) and ("_NET_WM_STATE_MAXIMIZED_HORZ" in out)


def screen_size(desktop):
    out = desktop._run(["xwininfo", "-root"])
    width = int(re.search(r"Width:\s+(\d+)", out).group(1))
    height = int(re.search(r"Height:\s+(\d+)", out).group(1))
    return width, height


# ---------------------------------------------------------------------------------------------
# An unreachable site that counts its callers

UPDATE_CHECK_PATH = "/downloads/latest.json"


def _request_path(conn):
    """The path of the request line that the client sends first, or None."""
    conn.settimeout(1.0)
    try:
        head = conn.recv(4096)
    except OSError:
        return None
    parts = head.split(b"\r\n", 1)[0].split(b" ")
    return parts[1].decode("latin-1") if len(parts) >= 2 else None


class ResettingListener:
    """Listens on a port, and resets every connection as soon as its request has come, so
    that each request fails as a network error. Records the time of each connection, leaving
    out the program's own update check ("/downloads/latest.json", 4 s after every start),
    which is no try of the page."""

    def __init__(self, port=site_server.PRIMARY_PORT):
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind((site_server.HOST, port))
        self._sock.listen(16)
        self._sock.settimeout(0.2)
        self._lock = threading.Lock()
        self._times = []
        self._stopped = threading.Event()
        self._thread = threading.Thread(target=self._serve, name=f"reset-{port}", daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stopped.is_set():
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            when = time.monotonic()
            if _request_path(conn) != UPDATE_CHECK_PATH:
                with self._lock:
                    self._times.append(when)
            # Linger 0: close() sends a reset instead of an orderly end.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()

    def times(self):
        with self._lock:
            return list(self._times)

    def attempts(self, gap=1.0):
        """Connection times grouped into attempts: connections less than `gap` seconds apart
        belong to one attempt (a client may open a second connection for one request)."""
        grouped = []
        for t in self.times():
            if not grouped or t - grouped[-1][-1] >= gap:
                grouped.append([t])
            else:
                grouped[-1].append(t)
        return [g[0] for g in grouped]

    def wait_attempts(self, count, timeout=harness.DEFAULT_TIMEOUT):
        return wait_until(lambda: len(self.attempts()) >= count and self.attempts(), timeout,
                          message=f"{count} connection attempts")

    def stop(self):
        self._stopped.set()
        self._sock.close()
        self._thread.join(5)


# ---------------------------------------------------------------------------------------------
# Pages

def page_file(name, replace=None):
    """A Response with the content of tests/e2e/pages/<name>, with each text of `replace`
    (a dict) replaced by its value."""
    path = os.path.join(site_server.PAGES_DIR, name)
    with open(path, encoding="utf-8") as f:
        body = f.read()
    for old, new in (replace or {}).items():
        if old not in body:
            raise ValueError(f"{old!r} is not in {name}")
        body = body.replace(old, new)
    return site_server.Response(body=body, content_type=site_server.CONTENT_TYPES[".html"])


class HeldResponse:
    """A route whose answer waits until release() (or a time limit), so that the page that
    asked stays where it is meanwhile."""

    def __init__(self, response, limit=60.0):
        self.response = response
        self.limit = limit
        self._released = threading.Event()
        self.asked = threading.Event()

    def __call__(self, request):
        self.asked.set()
        self._released.wait(self.limit)
        return self.response

    def release(self):
        self._released.set()
