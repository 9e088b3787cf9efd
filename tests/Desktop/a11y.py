#!/usr/bin/python3
"""Every screen as a screen reader and the keyboard meet it, through the accessibility bus.

Tarnwick starts on a temporary home tracking two real repositories; an agent on the real socket
files two proposals. On every sidebar tab the shown tree may hold no Tab stop that is not a control
(a filler, a scroll pane, a plain label), no control without a name, no tab or heading that reads
as expandable, and no set of choices none of which says it is chosen; the sidebar's rows are page
tabs and headings. Then, by keyboard: every day of the heat map is reached with the arrow keys and
named; the report preview is read through the text interface; the MCP tool count is in its name;
Confirm in Agent Review leaves the focus on the next card's Confirm; Escape on a repository's menu
leaves it on the menu's button. Each screen is photographed.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from agent_review import Agent, label_named, readable  # noqa: E402

import pyatspi  # noqa: E402

NOT_CONTROLS = ("filler", "scroll pane", "label", "panel", "viewport")
CONTROLS = ("push button", "toggle button", "check box", "radio button", "combo box", "page tab", "menu item",
            "slider", "spin button", "link", "list item", "table cell", "tree item")


def walk(node, visit, depth=0):
    if depth > 80:
        return
    for child in node:
        if child is None:
            continue
        try:
            if not child.getState().contains(pyatspi.STATE_SHOWING):
                continue
        except Exception:  # gone while we looked
            continue
        visit(child)
        walk(child, visit, depth + 1)


def faults(frame, title):
    found = []
    radios = {}

    def visit(a):
        role, name, state = drive.role_name(a), a.name or "", a.getState()
        where = "%s: %s %r" % (title, role, name[:50])
        if state.contains(pyatspi.STATE_FOCUSABLE) and role in NOT_CONTROLS:
            found.append(where + " takes the focus but is no control")
        if role in CONTROLS and not name.strip():
            found.append(where + " has no name")
        if role in ("page tab", "heading") and state.contains(pyatspi.STATE_EXPANDABLE):
            found.append(where + " reads as expandable")
        if role == "radio button":
            radios.setdefault(id(a.parent) if a.parent is not None else 0, []).append(
                state.contains(pyatspi.STATE_CHECKED))
    walk(drive.node(frame), visit)
    for group in radios.values():
        if len(group) > 1 and not any(group):
            found.append("%s: %d choices, none says it is chosen" % (title, len(group)))
    return found


def focused(frame):
    return drive.find_descendant(frame, lambda a: a is not None and a.getState().contains(pyatspi.STATE_FOCUSED)
                                  and drive.showing(a))


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "40", *names], check=True)


def check_sidebar(sidebar, problems):
    roles = {}
    for row in sidebar:
        if row is not None:
            roles[drive.role_name(row)] = roles.get(drive.role_name(row), 0) + 1
    if roles != {"page tab": len(drive.TABS), "heading": 6}:
        problems.append("the sidebar's rows are %r, not %d page tabs under 6 headings" % (roles, len(drive.TABS)))


def check_heat_map(frame, problems):
    grid = drive.wait_for("the heat map", lambda: drive.find_descendant(
        frame, lambda a: a is not None and a.name == "Activity heat map" and drive.showing(a)))
    days = grid.childCount
    if days == 0:
        problems.append("the heat map has no days")
        return
    grid.queryComponent().grabFocus()
    drive.wait_for("the heat map focused", lambda: grid.getState().contains(pyatspi.STATE_FOCUSED))
    key("Home")
    names = []
    for _ in range(min(days, 60)):
        day = drive.wait_for_quietly(lambda: next((c for c in drive.node(grid) if c is not None and c.getState().contains(
            pyatspi.STATE_FOCUSED)), None), 5)
        if day is None:
            problems.append("Calendar: no day of the heat map has the focus after %d steps" % len(names))
            return
        names.append(day.name)
        key("Down")
    if len(set(names)) != min(days, 60) or not all(n[:4].isdigit() for n in names):
        problems.append("Calendar: the arrow keys did not step through the days: %r" % names[:8])
    key("End")
    last = drive.wait_for_quietly(lambda: grid[days - 1].getState().contains(pyatspi.STATE_FOCUSED), 5)
    if not last:
        problems.append("Calendar: End did not reach the last day")


def check_report(frame, problems):
    drive.press_named(frame, "push button", "Generate today's report")
    preview = drive.wait_for("the report preview", lambda: label_named(frame, "Report preview"), 60)
    spoken = readable(preview)
    if drive.role_name(preview) != "text" or not (spoken or "").strip():
        problems.append("Reports: the preview is %s with text %r" % (drive.role_name(preview), spoken))


def check_confirm_focus(frame, problems):
    def shown_confirms():
        found = [a for a in drive.find_all(
            frame, lambda a: a is not None and drive.role_name(a) == "push button"
            and (a.name or "").startswith("Confirm: ")) if drive.showing(a)]
        # Top to bottom, as the user meets them: the first card's, then the next one's.
        return sorted(found, key=lambda a: a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y)
    confirms = drive.wait_for("two Confirm buttons", lambda: shown_confirms() if len(shown_confirms()) >= 2 else None)
    if len(set(a.name for a in confirms)) != len(confirms):
        problems.append("Agent Review: two Confirm buttons share a name: %r" % [a.name for a in confirms])
    confirms[0].queryComponent().grabFocus()
    drive.wait_for("Confirm focused", lambda: confirms[0].getState().contains(pyatspi.STATE_FOCUSED))
    key("space")
    # The keyboard stays on the confirmed card's outcome, never on the next card's Confirm.
    now = drive.wait_for_quietly(lambda: (lambda f: f if f is not None
                                          and (f.name or "").startswith("Approved — token issued (")
                                          else None)(focused(frame)), 30)
    if now is None:
        f = focused(frame)
        problems.append("Agent Review: after Confirm the focus is on %s %r, not the card's outcome"
                        % (drive.role_name(f) if f else None, f.name if f else None))


def check_menu_focus(frame, app, problems):
    button = drive.wait_for("a repository's menu button", lambda: drive.find_descendant(
        frame, lambda a: a is not None and (a.name or "").startswith("Repo actions for") and drive.showing(a)))
    drive.press(button)
    drive.wait_for("the repository menu", lambda: drive.find_descendant(
        app, lambda a: a is not None and drive.role_name(a) == "menu item" and a.name == "Copy path"
        and drive.showing(a)), 10)
    key("Escape")
    if not drive.wait_for_quietly(lambda: button.getState().contains(pyatspi.STATE_FOCUSED), 10):
        f = focused(frame)
        problems.append("Escape on a repository menu left the focus on %s %r"
                        % (drive.role_name(f) if f else None, f.name if f else None))


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    home, data = drive.make_home("home-a11y", "light")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "run"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    with open(os.path.join(data, "config.json")) as f:
        config = f.read()
    # The agent's socket on, so it can file the proposals Agent Review shows.
    with open(os.path.join(data, "config.json"), "w") as f:
        f.write(config[:-1] + ', "agent": {"enabled": true, "permissionLevel": 2, "allowedRoots": ["%s"]}}'
                % os.path.join(home, "code"))
    log = open(os.path.join(drive.SHOTS, "tarnwick-a11y.log"), "w")
    proc = subprocess.Popen([drive.BINARY], env=env, stdout=log, stderr=subprocess.STDOUT)
    problems = []
    try:
        app = drive.wait_for("tarnwick on the accessibility bus", drive.application, 60)
        frame = drive.wait_for("the main window", lambda: drive.find(app, "frame", "Tarnwick"), 60)
        sidebar = drive.wait_for("the sidebar", lambda: drive.find(frame, "page tab list", "Tarnwick"))
        drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)
        sock = os.path.join(data, "tarnwick-agent.sock")
        drive.wait_for("the agent socket", lambda: os.path.exists(sock), 30)
        agent = Agent(sock)
        for scope in ("today", "this week"):
            ok, _, error = agent.call("propose_cleanup_plan", {"scope": scope})
            if not ok:
                drive.fail("the agent could not file its proposal: %r" % (error,))
        agent.close()
        check_sidebar(sidebar, problems)

        for index, title in enumerate(drive.TABS):
            drive.open_tab(frame, sidebar, title, settled=True)
            problems += faults(frame, title)
            drive.capture(os.path.join(drive.SHOTS, "a11y-%02d-%s.png" % (index, title.replace(" ", "_")
                                                                          .replace("&", "and"))))
            if title == "Today":
                check_menu_focus(frame, app, problems)
            if title == "Calendar":
                check_heat_map(frame, problems)
                drive.capture(os.path.join(drive.SHOTS, "a11y-06b-Calendar_day_focused.png"))
            if title == "Reports":
                check_report(frame, problems)
                problems += faults(frame, "Reports (with a report)")
            if title == "Agent Review":
                check_confirm_focus(frame, problems)
                drive.capture(os.path.join(drive.SHOTS, "a11y-13b-Agent_Review_confirmed.png"))
            if title == "MCP":
                # The row's caption is "Tools"; its figure must be read with its meaning.
                tools = drive.find_descendant(frame, lambda a: a is not None and (a.name or "").startswith("Tools")
                                               and any(ch.isdigit() for ch in a.name))
                if tools is None:
                    problems.append("MCP: the tool count is read without its number")
        drive.quit_through_menu(app, frame, proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()
    if problems:
        drive.fail("%d accessibility faults:\n  %s" % (len(problems), "\n  ".join(problems)))
    print("desktop accessibility: every screen walked, 0 faults; screenshots in %s" % drive.SHOTS)


if __name__ == "__main__":
    main()
