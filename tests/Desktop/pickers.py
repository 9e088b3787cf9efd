#!/usr/bin/python3
"""Every drop-down of the window used as a person uses it, through the X server.

For each picker, one row of the table below: its pop-up is opened by a click and an entry taken by
a click, then opened by the keyboard (Space) and another entry taken with Home, Down and Return.
After each choice the picker shows the entry, and config.json holds its value (the Branches
picker saves nothing: it shows the chosen repository). Then Tarnwick is
quit and started again on the same home: every picker shows the value last chosen (its open list
starts on that entry), and the start reports no settings file set aside.
"""

import json
import os
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from kept import attach  # noqa: E402

LEVELS = ["L0 · Read-only", "L1 · Propose", "L2 · Apply settings", "L3 · Safe git"]

# tab, picker, its entries in order, where config.json keeps it (None: not saved), the value of
# each entry there, the entry taken by a click, the entry taken by the keys.
ROWS = [
    ("General", "Scan interval", ["5 min", "10 min", "15 min", "30 min"], ["scanIntervalMinutes"],
     [5, 10, 15, 30], 2, 3),
    ("Sync & GitHub", "Interval", ["Manual", "15 min", "30 min", "1 hour"], ["sync", "interval"],
     ["manual", "m15", "m30", "h1"], 3, 0),
    ("Agent (MCP)", "Permission level", LEVELS, ["agent", "permissionLevel"], [0, 1, 2, 3], 3, 1),
    ("Repositories", "Priority of alpha", ["Low", "Normal", "High"], ["repositories", 0, "priority"],
     ["low", "normal", "high"], 2, 0),
    ("MCP", "Permission level", LEVELS, ["agent", "permissionLevel"], [0, 1, 2, 3], 0, 3),
    ("Branches", "Repository", ["alpha", "beta"], None, None, 1, 0),
]


def shot(name):
    drive.screenshot(os.path.join(drive.SHOTS, "pickers-%s.png" % name))


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)


def read_config(data):
    with open(os.path.join(data, "config.json")) as f:
        return json.load(f)


def saved_value(data, path):
    value = read_config(data)
    for step in path:
        value = value[step]
    return value


def picker(frame, name):
    return drive.wait_for("the picker " + name, lambda: drive.find_descendant(
        frame, lambda a: a is not None and drive.role_name(a) == "combo box" and a.name == name
        and drive.showing(a)))


def entries_shown(app, entries):
    """The entries of a pop-up list, as the bus knows them (it keeps them after the list closes)."""
    return [a for a in drive.find_all(app, lambda a: a is not None and drive.role_name(a) in ("list item", "table cell")
                                      and a.name in entries) if drive.showing(a)]


def focused_entry(app, entries):
    """The entry of the open list that has the focus; none while the list is closed (a closed
    list lets go of its entry)."""
    for entry in entries_shown(app, entries):
        if entry.getState().contains(pyatspi.STATE_FOCUSED):
            return entry
    return None


def focus(combo):
    combo.queryComponent().grabFocus()
    drive.wait_for("the picker " + combo.name + " focused", lambda: combo.getState().contains(pyatspi.STATE_FOCUSED))


def opened(app, combo, entries):
    return drive.wait_for("the open list of " + combo.name, lambda: focused_entry(app, entries), 20)


def closed(app, combo, entries):
    drive.wait_for("the list of " + combo.name + " closed and the picker focused",
                   lambda: focused_entry(app, entries) is None and combo.getState().contains(pyatspi.STATE_FOCUSED))


def choose_by_click(app, combo, entries, index):
    drive.click(combo)
    opened(app, combo, entries)
    entry = next(a for a in entries_shown(app, entries) if a.name == entries[index])
    # On the entry's text: the bus gives an entry the list's whole row, which can reach past the
    # pop-up's edge, where a click closes the pop-up without a choice.
    ext = entry.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    width = min(ext.width, combo.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width)
    subprocess.run(["xdotool", "mousemove", str(ext.x + width // 2), str(ext.y + ext.height // 2), "click", "1"],
                   check=True)
    closed(app, combo, entries)


def choose_by_keys(app, combo, entries, index):
    focus(combo)
    key("space")
    opened(app, combo, entries)
    key("Home", *(["Down"] * index))
    drive.wait_for("the entry " + entries[index] + " under the keys",
                   lambda: (lambda e: e is not None and e.name == entries[index])(focused_entry(app, entries)))
    key("Return")
    closed(app, combo, entries)


def shown_entry(app, frame, name, entries):
    """The entry a picker shows, as a keyboard user finds it: the one its open list starts on."""
    combo = picker(frame, name)
    focus(combo)
    key("space")
    shown = opened(app, combo, entries).name
    key("Escape")
    closed(app, combo, entries)
    return shown


def check_chosen(app, frame, data, row, index, how):
    tab, name, entries, path, values = row[:5]
    if path is not None:
        drive.wait_for("config.json to hold %r at %s after %s" % (values[index], "/".join(map(str, path)), how),
                       lambda: saved_value(data, path) == values[index], 30)
    if shown_entry(app, frame, name, entries) != entries[index]:
        drive.fail("%s on %s shows another entry than %r, taken by %s" % (name, tab, entries[index], how))


def first_start(home, data):
    proc, log = drive.launch(home, "tarnwick-pickers-1.log")
    chosen = {}
    try:
        app, frame, sidebar = attach()
        drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)
        for row in ROWS:
            tab, name, entries, path, values, by_click, by_keys = row
            drive.open_tab(frame, sidebar, tab, settled=True)
            choose_by_click(app, picker(frame, name), entries, by_click)
            if proc.poll() is not None:
                drive.fail("tarnwick ended (status %d) when %s was taken from %s" % (proc.returncode,
                                                                                  entries[by_click], name))
            check_chosen(app, frame, data, row, by_click, "a click")
            shot("%s-click" % tab.split()[0].lower())
            choose_by_keys(app, picker(frame, name), entries, by_keys)
            check_chosen(app, frame, data, row, by_keys, "the keys")
            if path is not None:
                chosen[(tab, name)] = entries[by_keys]
        drive.quit_through_menu(app, frame, proc)
    finally:
        drive.stop(proc, log)
    # The permission level is one setting shown on two screens: the last choice is what both show.
    chosen[("Agent (MCP)", "Permission level")] = chosen[("MCP", "Permission level")]
    return chosen


def second_start(home, chosen):
    proc, log = drive.launch(home, "tarnwick-pickers-2.log")
    try:
        app, frame, sidebar = attach()
        drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)
        for row in ROWS:
            tab, name, entries = row[:3]
            if (tab, name) not in chosen:
                continue
            drive.open_tab(frame, sidebar, tab, settled=True)
            shown = shown_entry(app, frame, name, entries)
            if shown != chosen[(tab, name)]:
                drive.fail("after a restart %s on %s shows %r, not %r" % (name, tab, shown, chosen[(tab, name)]))
        shot("second-start")
        drive.quit_through_menu(app, frame, proc)
    finally:
        drive.stop(proc, log)
    with open(os.path.join(drive.SHOTS, "tarnwick-pickers-2.log")) as f:
        said = f.read()
    if "quarantined" in said or "set aside" in said:
        drive.fail("the second start set the settings aside:\n" + said)


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    home, data = drive.make_home("home-pickers", "light")
    chosen = first_start(home, data)
    second_start(home, chosen)
    if any(name.startswith("config.json.corrupt-") for name in os.listdir(data)):
        drive.fail("config.json was set aside")
    print("desktop test: every picker taken by a click and by the keys, saved, and shown again after a restart")


if __name__ == "__main__":
    main()
