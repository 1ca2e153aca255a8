#!/usr/bin/python3
"""Drives the real client's window the way a player does, through the accessibility tree (AT-SPI) and real
pointer clicks (xdotool) on an X server.

  lan_e2e_ui.py click NAME SECONDS        waits for a button named NAME and clicks its centre
  lan_e2e_ui.py wait-text TEXT SECONDS    waits until some accessible of the client shows TEXT
  lan_e2e_ui.py wait-exact TEXT SECONDS   waits until some accessible of the client shows exactly TEXT
  lan_e2e_ui.py wait-gone TEXT SECONDS    waits until no accessible of the client shows TEXT
  lan_e2e_ui.py texts                     prints every text the client shows, one a line
  lan_e2e_ui.py tree                      prints the client's accessibility tree: role, name and text a line
  lan_e2e_ui.py status SOCKET             prints the LAN service's status reply (one request on its socket)

Every wait is bounded; the exit code is 0 on success, 1 when the wait ran out (the texts seen are printed then).
"""
import json
import socket
import subprocess
import sys
import time

import pyatspi

APP_NAME = "varkolin"
BUTTON_ROLES = ("push button", "button", "toggle button", "link")
# A web page's tree is deep but not unbounded; a walk stops here.
MAX_DEPTH = 200
MAX_NODES = 20000
POLL_SECONDS = 0.5
# Wheel clicks a scroll turns at once, while a button waits below the part of the page on screen.
WHEEL_STEPS = 3
# The service's replies are one short line.
MAX_REPLY_BYTES = 1024 * 1024
SOCKET_SECONDS = 10


def app():
    desk = pyatspi.Registry.getDesktop(0)
    for i in range(desk.childCount):
        try:
            a = desk.getChildAtIndex(i)
        except Exception:
            continue
        if a is not None and a.name == APP_NAME:
            return a
    return None


def walk(root):
    """Every accessible under root, depth first, bounded."""
    stack = [(root, 0)]
    seen = 0
    while stack and seen < MAX_NODES:
        acc, depth = stack.pop()
        seen += 1
        yield acc
        if depth >= MAX_DEPTH:
            continue
        try:
            n = acc.childCount
        except Exception:
            continue
        for i in reversed(range(n)):
            try:
                c = acc.getChildAtIndex(i)
            except Exception:
                continue
            if c is not None:
                stack.append((c, depth + 1))


def text_of(acc):
    parts = []
    try:
        if acc.name:
            parts.append(acc.name)
    except Exception:
        pass
    try:
        t = acc.queryText()
        s = t.getText(0, t.characterCount)
        if s:
            # Embedded objects stand in the text as U+FFFC.
            parts.append(s.replace("\ufffc", " "))
    except Exception:
        pass
    return " ".join(parts)


def texts():
    a = app()
    if a is None:
        return []
    out = []
    for acc in walk(a):
        s = text_of(acc).strip()
        if s:
            out.append(s)
    return out


def find_button(name):
    a = app()
    if a is None:
        return None
    for acc in walk(a):
        try:
            if acc.getRoleName() in BUTTON_ROLES and acc.name.strip() == name:
                return acc
        except Exception:
            continue
    return None


def showing(acc):
    try:
        states = acc.getState()
        return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def window_extents():
    """The client's first showing window, as (x, y, width, height) on the screen."""
    a = app()
    if a is None:
        return None
    for i in range(a.childCount):
        try:
            w = a.getChildAtIndex(i)
            if w is not None and showing(w):
                ext = w.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if ext.width > 0 and ext.height > 0:
                    return ext.x, ext.y, ext.width, ext.height
        except Exception:
            continue
    return None


def scroll_down(window):
    """Turns the wheel over the window, as a player does to reach what lies below the part on screen."""
    x, y, width, height = window
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2), "click", "--repeat",
                    str(WHEEL_STEPS), "5"], check=True, timeout=10)


def click(name, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        b = find_button(name)
        window = window_extents()
        if b is not None and window is not None:
            wx, wy, ww, wh = window
            try:
                ext = b.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) if showing(b) else None
            except Exception:
                ext = None
            x = ext.x + ext.width // 2 if ext else -1
            y = ext.y + ext.height // 2 if ext else -1
            if ext and ext.width > 0 and ext.height > 0 and wx <= x < wx + ww and wy <= y < wy + wh:
                subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True,
                               timeout=10)
                print(f"clicked {name!r} at {x},{y}")
                return 0
            scroll_down(window)  # there, but not in the part of the page on screen
        time.sleep(POLL_SECONDS)
    print(f"no button {name!r} within {seconds} s; the client shows:")
    print("\n".join(texts()))
    return 1


def wait_text(text, seconds, present, exact=False):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        seen = any((s == text) if exact else (text in s) for s in texts())
        if seen == present:
            return 0
        time.sleep(POLL_SECONDS)
    print(f"{text!r} still {'missing' if present else 'shown'} after {seconds} s; the client shows:")
    print("\n".join(texts()))
    return 1


def status(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(SOCKET_SECONDS)
        sock.connect(path)
        sock.sendall(b'{"cmd":"status"}\n')
        data = b""
        while not data.endswith(b"\n") and len(data) < MAX_REPLY_BYTES:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    print(json.dumps(json.loads(data), ensure_ascii=False))
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "texts":
        print("\n".join(texts()))
        return 0
    if len(argv) >= 2 and argv[1] == "tree":
        a = app()
        for acc in walk(a) if a is not None else []:
            try:
                role = acc.getRoleName()
            except Exception:
                role = "?"
            print(f"{role}: {text_of(acc)!r}")
        return 0
    if len(argv) == 3 and argv[1] == "status":
        return status(argv[2])
    if len(argv) != 4:
        print(__doc__)
        return 2
    cmd, arg, seconds = argv[1], argv[2], float(argv[3])
    if cmd == "click":
        return click(arg, seconds)
    if cmd == "wait-text":
        return wait_text(arg, seconds, True)
    if cmd == "wait-exact":
        return wait_text(arg, seconds, True, exact=True)
    if cmd == "wait-gone":
        return wait_text(arg, seconds, False)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
