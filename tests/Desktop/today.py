#!/usr/bin/python3
"""Drives the Today, Week and Calendar screens of the real tarnwick through the accessibility bus.

Each pass (light, then dark) starts tarnwick on a temporary home with two tracked repositories
worked on today and some weeks of stored history, then: on Today, filters by a tile from the
keyboard (the tile stays, focused and checked), opens the filter sheet and closes it with Escape
(the focus back on Expand), leaves the start date with one Tab, steps a day back and returns; on Week, reads the week; on Calendar,
clicks a day of the heat map and reads its detail. Screenshots of each state land in the
screenshot folder.
"""

import datetime
import json
import os
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402

CELL, GAP, LABELS = 16, 4, 22


def write_history(data, repos):
    """Some weeks of day activity before today, so the week and the heat map have something."""
    today = datetime.date.today()
    rows = []
    for back in range(1, 50):
        if back % 3 == 0:
            continue
        day = (today - datetime.timedelta(days=back)).isoformat()
        for index, path in enumerate(repos):
            if (back + index) % 2:
                continue
            rows.append({"branchesTouched": ["main"], "commitCount": (back * 7 + index) % 9,
                         "dateKey": day, "estimatedSeconds": 900 * ((back + index) % 6),
                         "filesTouched": back % 5, "pushed": back % 4 == 0, "repoID": path,
                         "statuses": ["activeToday", "synced"]})
    with open(os.path.join(data, "day_activity.json"), "w") as f:
        json.dump(rows, f)


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except Exception:  # no text interface
        return accessible.name or ""


def label_starting(root, prefix):
    """A showing label whose name or text starts with `prefix` (a title is named after its tab)."""
    refresh(root)
    return drive.find_descendant(root, lambda a: a is not None and drive.role_name(a) == "label"
                                  and drive.showing(a)
                                  and ((a.name or "").startswith(prefix) or text_of(a).startswith(prefix)
                                       or (a.description or "").startswith(prefix)))


def refresh(root):
    """Parts of a screen are rebuilt in place; the client's cached children would show the old."""
    try:
        root.clearCache()
        children = [root.getChildAtIndex(i) for i in range(root.childCount)]
    except Exception:  # gone meanwhile
        return
    for child in children:
        if child is not None:
            refresh(child)


def showing_named(root, role, name):
    refresh(root)
    return drive.find_descendant(root, lambda a: a is not None and drive.role_name(a) == role
                                  and a.name == name and drive.showing(a))


def shot(theme, name):
    drive.screenshot(os.path.join(drive.SHOTS, "%s-%s.png" % (theme, name)))


def press_button(root, name):
    """A push or toggle button by its accessible name."""
    def attempt():
        for role in ("push button", "toggle button", "check box"):
            accessible = showing_named(root, role, name)
            if accessible is not None and accessible.getState().contains(pyatspi.STATE_ENABLED):
                drive.press(accessible)
                return True
        return False
    drive.wait_for("pressing " + name, attempt)


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "40", *names], check=True)


def focused(root):
    refresh(root)
    return drive.find_descendant(root, lambda a: a is not None and a.getState().contains(pyatspi.STATE_FOCUSED)
                                  and drive.showing(a))


def today_pass(theme, frame, sidebar, app):
    drive.open_tab(frame, sidebar, "Today", settled=True)
    # The screen was shown before the start-up scan; the toolbar's scan reloads it.
    drive.press_named(frame, "push button", "Scan Now")
    drive.wait_for("today's summary", lambda: label_starting(frame, "You worked on"))
    drive.wait_for("the Today title", lambda: label_starting(frame, "Today — "))
    drive.wait_for("the GitHub section", lambda: label_starting(frame, "Commits pushed today")
                   or showing_named(frame, "label", "Commits pushed today"))
    shot(theme, "today")

    # The period switch is one choice of three; the tiles are toggle buttons named with their figure.
    refresh(frame)
    periods = [a for a in drive.find_all(frame, lambda a: a is not None and drive.showing(a)
                                                     and drive.role_name(a) == "radio button")]
    if len(periods) != 3 or sum(1 for a in periods if a.getState().contains(pyatspi.STATE_CHECKED)) != 1:
        drive.fail("the period switch is not a radio group of three: %r" % [(a.name, drive.role_name(a)) for a in periods])
    tile = drive.wait_for("the Needs Commit tile", lambda: drive.find_descendant(
        frame, lambda a: a is not None and (a.name or "").startswith("Needs Commit: ") and drive.showing(a)))
    if drive.role_name(tile) not in ("toggle button", "push button"):
        drive.fail("the Needs Commit tile is a %s" % drive.role_name(tile))
    # Figures with the same words on other screens say their unit and rule.
    push = drive.wait_for("the Needs Push tile", lambda: drive.find_descendant(
        frame, lambda a: a is not None and (a.name or "").startswith("Needs Push: ") and drive.showing(a)))
    if "count of repositories" not in (push.description or ""):
        drive.fail("the Needs Push tile does not say what it counts: %r" % push.description)
    local = drive.wait_for("today's local-only commits", lambda: drive.find_descendant(
        frame, lambda a: a is not None and (a.name or "").startswith("Local only (today): ") and drive.showing(a)))
    if "count of commits" not in (local.description or ""):
        drive.fail("Local only (today) does not say it counts commits: %r" % local.description)
    commits_tile = drive.wait_for("the commits tile", lambda: drive.find_descendant(
        frame, lambda a: a is not None and (a.name or "").startswith("Commits Today: ") and drive.showing(a)))
    commits = int(commits_tile.name[len("Commits Today: "):])

    # By the keyboard: Space on the tile. The tile stays the same object, keeps the focus and is
    # checked, so a reader hears its new state.
    # Qt 6.4's bridge has neither the toggle-button role nor the checkable state: a toggle is a
    # push button whose actions include toggling it, and it reports checked while on.
    action = tile.queryAction()
    if not any(action.getName(i).lower() == "toggle" for i in range(action.nActions)):
        drive.fail("the Needs Commit tile is no toggle: its actions are %r"
                   % [action.getName(i) for i in range(action.nActions)])
    tile.queryComponent().grabFocus()
    drive.wait_for("the focus on the tile", lambda: tile.getState().contains(pyatspi.STATE_FOCUSED))
    key("space")
    drive.wait_for("the filtered list", lambda: showing_named(frame, "label", "Needs Commit"))
    drive.wait_for("the tile pressed, kept and focused", lambda: tile.getState().contains(pyatspi.STATE_CHECKED)
                   and tile.getState().contains(pyatspi.STATE_FOCUSED))
    shot(theme, "today-filtered")
    # Escape on the Expand sheet gives the keyboard back to the button that opened it.
    refresh(frame)
    expand = drive.wait_for("the Expand button", lambda: showing_named(frame, "push button", "Expand"))
    expand.queryComponent().grabFocus()
    drive.wait_for("the focus on Expand", lambda: expand.getState().contains(pyatspi.STATE_FOCUSED))
    key("space")
    drive.wait_for("the filter sheet", lambda: drive.find_descendant(
        app, lambda a: a is not None and drive.role_name(a) == "dialog" and drive.showing(a)))
    shot(theme, "today-sheet")
    key("Escape")
    drive.wait_for("the sheet to close", lambda: not drive.find_descendant(
        app, lambda a: a is not None and drive.role_name(a) == "dialog" and drive.showing(a)))
    if not drive.wait_for_quietly(lambda: expand.getState().contains(pyatspi.STATE_FOCUSED), 10):
        now = focused(frame)
        drive.fail("Escape on the Expand sheet left the focus on %s %r"
                   % (drive.role_name(now) if now else None, now.name if now else None))
    press_button(frame, "Clear")
    drive.wait_for("the list unfiltered", lambda: showing_named(frame, "label", "Worked today"))
    if tile.getState().contains(pyatspi.STATE_CHECKED):
        drive.fail("the Needs Commit tile stays checked after Clear")

    # The start date is one Tab stop: one Tab leaves it.
    start = drive.wait_for("the start date", lambda: showing_named(frame, "spin button", "Start date"))
    start.queryComponent().grabFocus()
    drive.wait_for("the focus on the start date", lambda: start.getState().contains(pyatspi.STATE_FOCUSED))
    key("Tab")
    if not drive.wait_for_quietly(lambda: not start.getState().contains(pyatspi.STATE_FOCUSED), 10):
        drive.fail("one Tab did not leave Today's start date")

    press_button(frame, "Previous day")
    drive.wait_for("yesterday", lambda: label_starting(frame, "Dashboard — "))
    shot(theme, "today-yesterday")
    press_button(frame, "Today")
    drive.wait_for("back on today", lambda: label_starting(frame, "Today — "))
    return commits


def week_pass(theme, frame, sidebar, commits_today):
    drive.open_tab(frame, sidebar, "Week", settled=True)
    drive.wait_for("the week label", lambda: drive.find_descendant(
        frame, lambda a: a is not None and "-W" in (a.name or "") and drive.showing(a)))
    drive.wait_for("the per-day card", lambda: showing_named(frame, "label", "Per day"))
    # Today's bar counts the commits Today counts.
    today = "%s: %d %s" % (datetime.date.today().strftime("%a"), commits_today,
                           "commit" if commits_today == 1 else "commits")
    drive.wait_for("today's bar with Today's %d commits" % commits_today, lambda: drive.find_descendant(
        frame, lambda a: a is not None and (a.name or "").startswith(today) and drive.showing(a)), 30)
    shot(theme, "week")


def calendar_pass(theme, frame, sidebar):
    drive.open_tab(frame, sidebar, "Calendar", settled=True)
    heatmap = drive.wait_for("the heat map", lambda: drive.find_descendant(
        frame, lambda a: a is not None and a.name == "Activity heat map" and drive.showing(a)))
    today_key = datetime.date.today().isoformat()
    drive.wait_for("today selected", lambda: heatmap.description == today_key)
    shot(theme, "calendar")
    # The Monday of the week before this one: second column from the right, top row.
    ext = heatmap.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    columns = (ext.width - LABELS) // (CELL + GAP)
    if columns < 2:
        drive.fail("the heat map has %d columns" % columns)
    today = datetime.date.today()
    monday = today - datetime.timedelta(days=today.weekday() + 7)
    x = ext.x + LABELS + GAP + (columns - 2) * (CELL + GAP) + CELL // 2
    y = ext.y + CELL // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    drive.wait_for("the clicked day selected", lambda: heatmap.description == monday.isoformat())
    drive.wait_for("its detail", lambda: label_starting(frame, monday.strftime("%a") + " · " + monday.isoformat())
                   or drive.find_descendant(frame, lambda a: a is not None
                                             and (a.name or "").endswith(" · " + monday.isoformat())))
    shot(theme, "calendar-selected")


def run_pass(theme):
    home, data = drive.make_home("today-" + theme, theme)
    repos = [os.path.join(home, "code", name) for name in ("alpha", "beta")]
    write_history(data, repos)
    proc, log = drive.launch(home, "tarnwick-today-" + theme + ".log")
    try:
        app = drive.wait_for("tarnwick on the accessibility bus", drive.application, 60)
        frame = drive.wait_for("the main window", lambda: drive.find(app, "frame", "Tarnwick"), 60)
        sidebar = drive.wait_for("the sidebar", lambda: drive.find(frame, "page tab list", "Tarnwick"))
        drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)
        commits_today = today_pass(theme, frame, sidebar, app)
        week_pass(theme, frame, sidebar, commits_today)
        calendar_pass(theme, frame, sidebar)
        drive.quit_through_menu(app, frame, proc)
    finally:
        drive.stop(proc, log)


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    for theme in drive.themes_to_run():
        run_pass(theme)
    print("desktop test: today, week and calendar screens driven in light and dark")


if __name__ == "__main__":
    main()
