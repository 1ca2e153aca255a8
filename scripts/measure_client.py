#!/usr/bin/python3
"""The desktop client's footprint as a player meets it: run by scripts/measure-client.sh inside an X server, a
session bus with a Secret Service and the stand-in, never as a test.

  measure_client.py CLIENT OUT_DIR [--against OTHER_CLIENT] [--starts N] [--settle SECONDS]

1. Starts the client N times signed out and takes the time from the start of the process to the sign-in button
   painted on the screen (its place found once through the accessibility tree, its pixels watched every 20 ms),
   quitting it after each start.
2. Starts it again, signs in through the site (the session's browser answers the site's sign-in page), lets it
   settle and reports the proportional memory (Pss) of the client and every process it started.
3. Opens every screen once (links and clicks as a player would), lets it settle and reports again.

Each report lists the processes (UI process, web processes, network process, helpers) with Pss split into
anonymous memory (JavaScript heap, malloc, caches), shared memory (buffers the web process shares with the UI
process), file-backed memory (the libraries' share) and the largest anonymous and file mappings.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop", "tests"))
import lan_e2e_ui as ui  # noqa: E402  (the accessibility walk the end-to-end test uses)

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
gi.require_version("Secret", "1")
from gi.repository import Gdk, Secret  # noqa: E402

LOGIN_BUTTON = "ورود با سایت"
SIGNED_IN_MARK = "جستجوی بازیکن، لابی یا صفحه"
# Bounds of the waits, in seconds: generous, for a loaded machine.
WAIT_START = 60
WAIT_SCREEN = 30
QUIT_WAIT = 15
POLL_START = 0.02
POLL_SCREEN = 0.25

# Screens in the order a player might open them: (name, how: "link" and a site path, or "click" and a text the
# button's name holds, a text the screen shows once it has its data). The session signs in as آرش, the demo account
# with past orders.
SCREENS = [
    ("lobbies", ("click", "لابیها"), "لابی"),
    ("lobby 101", ("link", "/dashboard/post/101"), "تیم"),
    ("players", ("click", "بازیکنها"), "بازیکن"),
    ("profile", ("link", "/dashboard/profile/2"), "نیلوفر"),
    ("meta", ("link", "/meta"), "هیرو"),
    ("messages", ("link", "/dashboard/messages"), "پیام"),
    ("settings", ("click", "تنظیمات"), "تنظیمات"),
    ("shop", ("link", "/shop"), "تومان"),
    ("product", ("click", "تومان"), "ادامه خرید"),
    ("checkout", ("click", "ادامه خرید"), "آدرس"),
    ("orders", ("link", "/dashboard/orders"), "سفارش"),
    ("order", ("link", "/dashboard/orders/2"), "ارسال به"),
]


def descendants(root):
    """root and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The name may hold blanks and parentheses: the fields after it start after the last ')'.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, stack = [], [root]
    while stack:
        pid = stack.pop()
        out.append(pid)
        stack.extend(children.get(pid, []))
    return out


def process_name(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv = f.read().split(b"\0")
        name = os.path.basename(argv[0].decode(errors="replace"))
    except OSError:
        return "?"
    return name or "?"


def rollup(pid):
    """smaps_rollup's fields in kB."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                m = re.match(r"^(\w+):\s+(\d+) kB", line)
                if m:
                    fields[m.group(1)] = int(m.group(2))
    except OSError:
        pass
    return fields


def mapping_kinds(pid, top=3):
    """Pss by mapping (kB): the largest anonymous mappings and file mappings, summed by their name."""
    by_name = {}
    name = None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                    parts = line.split(None, 5)
                    name = parts[5].strip() if len(parts) > 5 else "[anon]"
                    name = os.path.basename(name) if name.startswith("/") else name
                elif line.startswith("Pss:") and name is not None:
                    by_name[name] = by_name.get(name, 0) + int(line.split()[1])
    except OSError:
        return []
    return sorted(by_name.items(), key=lambda kv: -kv[1])[:top]


def report(label, client_pid, out):
    rows = []
    for pid in descendants(client_pid):
        r = rollup(pid)
        if not r:
            continue
        rows.append((pid, process_name(pid), r))
    total_pss = sum(r.get("Pss", 0) for _, _, r in rows)
    total_rss = sum(r.get("Rss", 0) for _, _, r in rows)
    lines = [f"== {label}: {total_pss / 1024:.0f} MB proportional (Pss), {total_rss / 1024:.0f} MB resident (Rss)"]
    lines.append(f"{'pid':>8} {'process':<24} {'Pss':>7} {'anon':>7} {'shmem':>7} {'file':>7} {'Rss':>7}  largest")
    for pid, name, r in sorted(rows, key=lambda row: -row[2].get("Pss", 0)):
        largest = ", ".join(f"{n} {kb / 1024:.0f}" for n, kb in mapping_kinds(pid))
        lines.append(
            f"{pid:>8} {name:<24} {r.get('Pss', 0) / 1024:>7.1f} {r.get('Pss_Anon', 0) / 1024:>7.1f} "
            f"{r.get('Pss_Shmem', 0) / 1024:>7.1f} {r.get('Pss_File', 0) / 1024:>7.1f} {r.get('Rss', 0) / 1024:>7.1f}"
            f"  {largest}"
        )
    text = "\n".join(lines)
    print(text, flush=True)
    with open(os.path.join(out, "memory.txt"), "a") as f:
        f.write(text + "\n\n")
    return total_pss


def screenshot(out, name):
    subprocess.run(["import", "-window", "root", os.path.join(out, f"{name}.png")], stderr=subprocess.DEVNULL,
                   check=False, timeout=30)


def start_client(client, out, tag):
    log = open(os.path.join(out, f"client-{tag}.log"), "w")
    started = time.monotonic()
    proc = subprocess.Popen([client], stdout=log, stderr=subprocess.STDOUT)
    return proc, started


def quit_client(proc):
    subprocess.run(["gdbus", "call", "--session", "--dest", "ir.varkolin.app", "--object-path", "/ir/varkolin/app",
                    "--method", "org.gtk.Actions.Activate", "quit", "[]", "{}"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False, timeout=QUIT_WAIT)
    try:
        proc.wait(QUIT_WAIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


# A button drawn on the screen holds its fill, its text and their blends; a region not painted yet is one colour.
PAINTED_COLOURS = 3


def painted(ext):
    """Whether the screen's pixels inside the accessible's extents show more than a flat background."""
    Gdk.flush()
    pix = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), ext.x, ext.y, ext.width, ext.height)
    if pix is None:
        return False
    data, stride, channels = pix.get_pixels(), pix.get_rowstride(), pix.get_n_channels()
    colours = set()
    for y in range(pix.get_height()):
        row = data[y * stride:y * stride + pix.get_width() * channels]
        colours.update(bytes(row[i:i + 3]) for i in range(0, len(row), channels))
        if len(colours) >= PAINTED_COLOURS:
            return True
    return False


def login_button_extents(deadline):
    """The sign-in button's place on the screen once it is in the accessibility tree and painted, or None."""
    while time.monotonic() < deadline:
        b = ui.find_button(LOGIN_BUTTON)
        if b is not None and ui.showing(b):
            ext = b.queryComponent().getExtents(ui.pyatspi.DESKTOP_COORDS)
            while ext.width > 0 and ext.height > 0 and time.monotonic() < deadline:
                if painted(ext):
                    return ext
                time.sleep(POLL_START)
        time.sleep(POLL_START)
    return None


def wait_painted(ext, deadline):
    while time.monotonic() < deadline:
        if painted(ext):
            return True
        time.sleep(POLL_START)
    return False


def time_to_sign_in_screen(clients, out, starts):
    """One start of the first client finds the sign-in button's place through the accessibility tree; the timed
    starts after it watch only the screen's pixels there (the window opens at the same place each time), so walking
    the tree costs the client nothing while it starts. With more than one client their starts take turns, so a
    machine whose load changes weighs on each alike. The times per client, in seconds."""
    proc, _ = start_client(clients[0], out, "start0")
    ext = login_button_extents(time.monotonic() + WAIT_START)
    screenshot(out, "sign-in")
    quit_client(proc)
    if ext is None:
        raise SystemExit(f"no sign-in button within {WAIT_START} s")
    time.sleep(1)
    times = [[] for _ in clients]
    for i in range(starts):
        for n, client in enumerate(clients):
            proc, started = start_client(client, out, f"start{i + 1}-{n + 1}")
            shown = wait_painted(ext, started + WAIT_START)
            elapsed = time.monotonic() - started
            quit_client(proc)
            if not shown:
                raise SystemExit(f"{client}, start {i + 1}: no sign-in button painted within {WAIT_START} s")
            times[n].append(elapsed)
            print(f"{client}, start {i + 1}: sign-in screen painted after {elapsed:.2f} s", flush=True)
            time.sleep(1)
    return times


def showing_buttons():
    a = ui.app()
    if a is None:
        return []
    out = []
    for acc in ui.walk(a):
        try:
            if acc.getRoleName() in ui.BUTTON_ROLES and ui.showing(acc):
                out.append(acc)
        except Exception:
            continue
    return out


def click_where(match, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for b in showing_buttons():
            try:
                name = b.name.strip()
            except Exception:
                continue
            if not match(name):
                continue
            ext = b.queryComponent().getExtents(ui.pyatspi.DESKTOP_COORDS)
            if ext.width > 0 and ext.height > 0:
                subprocess.run(["xdotool", "mousemove", "--sync", str(ext.x + ext.width // 2),
                                str(ext.y + ext.height // 2), "click", "1"], check=True, timeout=10)
                return True
        time.sleep(POLL_SCREEN)
    return False


def open_link(client, path):
    # A second start with the link, as the desktop's handler of varkolin: links runs it.
    subprocess.run([client, "varkolin://open?link=" + path], check=False, timeout=WAIT_SCREEN,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def visit(client, out, tag, name, how, mark):
    kind, arg = how
    if kind == "link":
        open_link(client, arg)
        ok = True
    else:
        # A rail item's name holds its badge's count too.
        ok = click_where(lambda n: arg in n, WAIT_SCREEN)
    if ok:
        ok = ui.wait_text(mark, WAIT_SCREEN, True) == 0
    print(f"screen {name}: {'shown' if ok else 'NOT REACHED'}", flush=True)
    screenshot(out, f"{tag}-screen-" + name.replace(" ", "-"))
    return ok


def forget_session():
    """Deletes the session token a client stored in the keyring, so the next start is signed out."""
    schema = Secret.Schema.new("ir.varkolin.app", Secret.SchemaFlags.NONE, {"user": Secret.SchemaAttributeType.STRING})
    Secret.password_clear_sync(schema, {"user": "session"}, None)


def signed_in_footprint(client, out, settle, tag):
    """Signs in, then opens every screen: the Pss totals (kB) idle after sign-in and after the visit, and the number
    of screens reached. Logs and screenshots carry `tag`."""
    forget_session()
    proc, _ = start_client(client, out, tag)
    try:
        if login_button_extents(time.monotonic() + WAIT_START) is None:
            raise SystemExit("no sign-in button")
        if ui.click(LOGIN_BUTTON, WAIT_START) != 0 or ui.wait_text(SIGNED_IN_MARK, WAIT_START, True) != 0:
            screenshot(out, tag + "-sign-in-failed")
            raise SystemExit("the client did not sign in")
        time.sleep(settle)
        screenshot(out, tag + "-signed-in")
        idle = report(f"{client}: idle after sign-in", proc.pid, out)
        reached = [visit(client, out, tag, *screen) for screen in SCREENS]
        time.sleep(settle)
        after = report(f"{client}: after every screen", proc.pid, out)
    finally:
        quit_client(proc)
    return idle, after, sum(reached)


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("client")
    p.add_argument("out")
    p.add_argument("--against", help="another client measured alike, its starts taking turns with the first's")
    p.add_argument("--starts", type=int, default=5)
    p.add_argument("--settle", type=float, default=20.0)
    args = p.parse_args(argv[1:])
    Gdk.init([])
    os.makedirs(args.out, exist_ok=True)
    open(os.path.join(args.out, "memory.txt"), "w").close()
    clients = [args.client] + ([args.against] if args.against else [])

    times = time_to_sign_in_screen(clients, args.out, args.starts) if args.starts > 0 else [[] for _ in clients]
    footprints = [signed_in_footprint(c, args.out, args.settle, f"client{n + 1}") for n, c in enumerate(clients)]

    print("\n== summary")
    complete = True
    for client, t, (idle, after, reached) in zip(clients, times, footprints):
        print(client)
        if t:
            print(f"  sign-in screen painted after start: median {statistics.median(t):.2f} s, "
                  f"min {min(t):.2f} s, max {max(t):.2f} s ({len(t)} starts)")
        print(f"  proportional memory idle after sign-in: {idle / 1024:.0f} MB")
        print(f"  proportional memory after every screen: {after / 1024:.0f} MB "
              f"({reached} of {len(SCREENS)} screens reached)")
        complete = complete and reached == len(SCREENS)
    return 0 if complete else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
