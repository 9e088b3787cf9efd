#!/usr/bin/python3
"""The first window on a laptop's screen: 1366x768, a window manager's title bar and a panel.

Openbox frames the window and keeps a 32-pixel strip along the top of the screen free, as a panel
does (its margins set the work area). Tarnwick starts on a home with no saved window: the whole
frame, title bar included, must come to lie inside the work area, and the footer with the scan
status must show whole on the screen. The screen is photographed in light and in dark.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402

import pyatspi  # noqa: E402

PANEL = 32
RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>%d</top><bottom>0</bottom><left>0</left><right>0</right></margins>
</openbox_config>
""" % PANEL


def xprop(*args):
    done = subprocess.run(["xprop", *args], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else ""


def numbers(text):
    return [int(n) for n in re.findall(r"-?\d+", text.partition("=")[2])]


def work_area():
    found = numbers(xprop("-root", "_NET_WORKAREA"))
    return tuple(found[:4]) if len(found) >= 4 else None


def window_id():
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Tarnwick$"], capture_output=True,
                          text=True)
    ids = done.stdout.split()
    return ids[-1] if ids else None


def frame_of(wid):
    """The window's frame on the screen: x, y, width, height, title bar and borders included."""
    # The inside as the X server has it (xdotool's position of a framed window counts the frame in).
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    inside = {}
    for key, pattern in (("x", r"Absolute upper-left X:\s+(-?\d+)"), ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                         ("w", r"\bWidth:\s+(\d+)"), ("h", r"\bHeight:\s+(\d+)")):
        found = re.search(pattern, info)
        if not found:
            drive.fail("xwininfo does not give the window's %s: %r" % (key, info[:200]))
        inside[key] = int(found.group(1))
    left, right, top, bottom = (numbers(xprop("-id", wid, "_NET_FRAME_EXTENTS")) + [0, 0, 0, 0])[:4]
    return (inside["x"] - left, inside["y"] - top, inside["w"] + left + right, inside["h"] + top + bottom, top)


def inside(rect, area):
    x, y, w, h = rect[:4]
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


def run(theme):
    home, data = drive.make_home("home-first-" + theme, theme)
    config = os.path.join(home, "wm")
    os.makedirs(config)
    with open(os.path.join(config, "rc.xml"), "w") as f:
        f.write(RC)
    wm = subprocess.Popen(["openbox", "--config-file", os.path.join(config, "rc.xml")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc = log = None
    try:
        width, height = drive.display().size(drive.display().root)
        area = drive.wait_for("the window manager's work area", lambda: (lambda a: a if a and a[1] == PANEL
                                                                       else None)(work_area()), 30)
        proc, log = drive.launch(home, "tarnwick-first-%s.log" % theme)
        app = drive.wait_for("tarnwick on the accessibility bus", drive.application, 60)
        frame = drive.wait_for("the main window", lambda: drive.find(app, "frame", "Tarnwick"), 60)
        wid = drive.wait_for("the main window's X window", window_id, 30)
        drive.wait_for("the window framed", lambda: frame_of(wid)[4] > 0, 30)
        if not drive.wait_for_quietly(lambda: inside(frame_of(wid), area), 15):
            drive.fail("%s: the first window's frame %r reaches past the work area %r of a %dx%d screen"
                       % (theme, frame_of(wid)[:4], area, width, height))
        status = drive.wait_for("the footer's scan status", lambda: drive.find_descendant(
            frame, lambda a: a is not None and (a.name or "").startswith("Scan status: ") and drive.showing(a)))
        ext = status.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if not inside((ext.x, ext.y, ext.width, ext.height), area):
            drive.fail("%s: the footer's scan status at %r is cut off by the screen's edge (work area %r)"
                       % (theme, (ext.x, ext.y, ext.width, ext.height), area))
        drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)
        drive.screenshot(os.path.join(drive.SHOTS, "first-window-%s.png" % theme))
        print("first window, %s: frame %r inside the work area %r" % (theme, frame_of(wid)[:4], area))
        drive.quit_through_menu(app, frame, proc)
    finally:
        drive.stop(proc, log)
        wm.terminate()
        wm.wait()


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    for tool in ("openbox", "xprop"):
        if subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).returncode != 0:
            drive.fail("%s is missing (run scripts/setup --test)" % tool)
    for theme in sys.argv[1:] or ["light", "dark"]:
        run(theme)
    print("desktop first window: framed inside the work area at 1366x768; screenshots in %s" % drive.SHOTS)


if __name__ == "__main__":
    main()
