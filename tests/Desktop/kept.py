#!/usr/bin/python3
"""What the real window keeps, driven through the accessibility bus.

First start, on a home with two repositories worked on today and no tray host: Today shows the
start-up scan's figures with no click; the footer's "Scanned … ago" moves on its own; notes typed
in the Journal survive an immediate tab change and then an immediate Ctrl+Q (journals.json holds
them); the window is resized and moved and left on the Journal tab.

Second start, on the same home: the window comes back at that size and place, on Today (the tab it
was left on is not kept), and the Journal shows the notes of the last run. A
tray host started only now gets Tarnwick's icon, and closing the window then keeps Tarnwick running
in the tray, from whose menu it quits.
"""

import ctypes
import datetime
import json
import os
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from today import label_starting, showing_named, text_of  # noqa: E402

SIZE = (1000, 700)
PLACE = (40, 30)


def shot(name):
    drive.screenshot(os.path.join(drive.SHOTS, "kept-%s.png" % name))


def attach():
    app = drive.wait_for("tarnwick on the accessibility bus", drive.application, 60)
    frame = drive.wait_for("the main window", lambda: drive.find(app, "frame", "Tarnwick"), 60)
    sidebar = drive.wait_for("the sidebar", lambda: drive.find(frame, "page tab list", "Tarnwick"))
    return app, frame, sidebar


def window_id(proc):
    """The X window of the main window: the one visible window of the process with a title."""
    def search():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid), "--name", "Tarnwick"],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None
    return drive.wait_for("the main window's X window", search)


def extents(frame):
    ext = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return ext.x, ext.y, ext.width, ext.height


def journal_notes(data):
    path = os.path.join(data, "journals.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        entries = json.load(f)
    key = datetime.date.today().isoformat()
    for entry in entries:
        if entry.get("dateKey") == key:
            return entry.get("manualNotes")
    return None


def notes_editor(frame):
    return drive.wait_for("the Notes editor", lambda: showing_named(frame, "text", "Notes"))


def ends_cleanly(proc, how):
    try:
        code = proc.wait(60)
    except subprocess.TimeoutExpired:
        drive.fail("tarnwick did not quit " + how)
    if code != 0:
        drive.fail("tarnwick exited with %d after quitting %s" % (code, how))


def wait_focused(accessible):
    drive.wait_for("the focus in the editor", lambda: accessible.getState().contains(pyatspi.STATE_FOCUSED))


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "15", text], check=True)


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


def ask_to_close(window):
    """What a window manager's close button does: a WM_DELETE_WINDOW message to the window.

    Xvfb has no window manager and xdotool only destroys windows, so the message goes out through
    Xlib itself."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        drive.fail("cannot open the display to close the window")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def first_start(home, data):
    proc, log = drive.launch(home, "tarnwick-kept-1.log")
    try:
        app, frame, sidebar = attach()
        # No click anywhere: the start-up scan reaches the Today screen that was open before it ended.
        drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)
        drive.wait_for("today's figures from the start-up scan",
                       lambda: label_starting(frame, "You worked on 2 projects, 2 commits."), 30)
        shot("01-today-after-start")

        # The footer's age moves with nothing else happening.
        first = drive.scan_settled(frame).name
        drive.wait_for("the footer's age to move from %r" % first,
                       lambda: drive.scan_settled(frame) and drive.scan_settled(frame).name != first, 15)
        shot("02-footer-moved")

        # Size and place, to be found again at the next start.
        wid = window_id(proc)
        subprocess.run(["xdotool", "windowsize", wid, str(SIZE[0]), str(SIZE[1])], check=True)
        subprocess.run(["xdotool", "windowmove", wid, str(PLACE[0]), str(PLACE[1])], check=True)
        drive.wait_for("the window at %dx%d" % SIZE, lambda: extents(frame)[2:] == SIZE)

        # Typed, then straight to another tab: the text is in the file.
        drive.open_tab(frame, sidebar, "Journal", settled=True)
        editor = notes_editor(frame)
        drive.click(editor)
        wait_focused(editor)
        type_text("kept across tabs")
        drive.open_tab(frame, sidebar, "Today", settled=True)
        drive.wait_for("the notes in journals.json", lambda: journal_notes(data) == "kept across tabs", 20)

        # Back on the journal, it shows them; more typed, then straight to Ctrl+Q.
        drive.open_tab(frame, sidebar, "Journal", settled=True)
        editor = notes_editor(frame)
        drive.wait_for("the notes shown again", lambda: text_of(notes_editor(frame)) == "kept across tabs")
        drive.click(editor)
        wait_focused(editor)
        subprocess.run(["xdotool", "key", "ctrl+End"], check=True)
        type_text(" and quit")
        shot("03-journal-typed")
        subprocess.run(["xdotool", "key", "ctrl+q"], check=True)
        ends_cleanly(proc, "on Ctrl+Q")
        notes = journal_notes(data)
        if notes != "kept across tabs and quit":
            drive.fail("journals.json holds %r after Ctrl+Q" % (notes,))
    finally:
        drive.stop(proc, log)


def second_start(home):
    proc, log = drive.launch(home, "tarnwick-kept-2.log")
    host = None
    try:
        app, frame, sidebar = attach()
        drive.wait_for("the window back at %dx%d" % SIZE, lambda: extents(frame)[2:] == SIZE)
        x, y, _, _ = extents(frame)
        if abs(x - PLACE[0]) > 40 or abs(y - PLACE[1]) > 40:
            drive.fail("the window came back at %d,%d, not near %d,%d" % (x, y, PLACE[0], PLACE[1]))
        drive.wait_for("Today, not the tab the window was left on", lambda: drive.screen_shown(frame, "Today") and (
            drive.sidebar_row(sidebar, "Today").getState().contains(pyatspi.STATE_SELECTED)))
        if drive.screen_shown(frame, "Journal"):
            drive.fail("the window came back on the Journal tab")
        drive.open_tab(frame, sidebar, "Journal", settled=True)
        drive.wait_for("the notes of the last run", lambda: text_of(notes_editor(frame)) == "kept across tabs and quit")
        drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)
        shot("04-second-start")

        # The tray host comes up only now: the icon appears in it.
        host = drive.start_tray_host()
        service = host.stdout.readline().strip()
        if not service:
            drive.fail("tarnwick never put its icon in a tray that started after it")
        tray = drive.TrayItem(service)

        # Closing the window now hides it; Tarnwick stays in the tray.
        ask_to_close(window_id(proc))
        drive.wait_for("the window to hide", lambda: not drive.showing(frame), 20)
        # A round trip through the program after the close: had the close quit it, it is gone now.
        tray.entries()
        if proc.poll() is not None:
            drive.fail("closing the window quit tarnwick although its icon is in the tray")
        tray.click("Quit Tarnwick")
        ends_cleanly(proc, "from the tray menu")
    finally:
        drive.stop(proc, log)
        if host is not None:
            host.kill()
            host.wait()


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    home, data = drive.make_home("home-kept", "light")
    first_start(home, data)
    second_start(home)
    print("desktop test: the start-up scan, the footer's age, the journal, the window and a late tray kept")


if __name__ == "__main__":
    main()
