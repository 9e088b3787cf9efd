#!/usr/bin/python3
"""Every screen as a screen reader and the keyboard meet it, through the accessibility bus.

Tarnwick starts on a temporary home tracking two real repositories; an agent on the real socket
files two proposals. On every sidebar tab the shown tree may hold no Tab stop that is not a control
(a filler, a scroll pane, a plain label), no control without a name, no tab or heading that reads
as expandable, and no set of choices none of which says it is chosen; the sidebar's rows are page
tabs and headings. What a reader hears must say what it is: no two buttons of a screen share a
name, no text is a bare number, a filter tile or "Tracked only" says it can be pressed and whether
it is, and a number setting is a spin box with its value rather than a figure between buttons.
On the screens with rows of choices, cards and settings, Tab is walked: a row of choices is one
stop, the stops follow the screen top to bottom, and the footer's link comes after them. Qt never
warns that the program named an accessible child it does not have. Then, by keyboard: every day of the heat map is reached with the arrow keys and
named; the report preview is read through the text interface; the MCP tool count is in its name;
Confirm in Agent Review leaves the focus on the next card's Confirm; Escape on a repository's menu
leaves it on the menu's button. Each screen is photographed.
"""

import datetime
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from agent_review import Agent, label_named, readable  # noqa: E402
from onboarding import choose_folder  # noqa: E402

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


BARE_NUMBER = re.compile(r"^[\d\s.,]+$")
# The Tab order walked on these screens, as far as this many stops.
TAB_WALKED = {"Today": 70, "Projects": 30, "GitHub Inventory": 30, "Git Alignment": 40, "Settings": 40}
FOOTER_LINK = "Tarnwick Home"


def is_toggle(a):
    """A button that says it stays pressed: a toggle button, or (Qt 6.4's bridge has neither that
    role nor the checkable state) a push button whose actions include toggling it."""
    if drive.role_name(a) == "toggle button" or a.getState().contains(pyatspi.STATE_CHECKABLE):
        return True
    try:
        action = a.queryAction()
        return any(action.getName(i).lower() == "toggle" for i in range(action.nActions))
    except Exception:
        return False


def spoken_faults(frame, title):
    """What a reader hears that does not say what it is, as "title: what"."""
    found = []
    buttons = {}

    def visit(a, inside_control, context):
        role, name = drive.role_name(a), (a.name or "").strip()
        # A figure alone in a part that says nothing of it (a tile, a row of counts that has a name
        # of its own says what its figures count).
        if role == "label" and name and not inside_control and not context and BARE_NUMBER.match(name):
            found.append("%s: a text reads a bare number %r" % (title, name))
        if role in ("push button", "toggle button") and name:
            buttons[name] = buttons.get(name, 0) + 1
        if role == "push button" and name in ("Copy command", "Copy Command", "Open Terminal", "Open in VS Code"):
            found.append("%s: %r does not say what it acts on" % (title, name))
        if role == "push button" and name.startswith(("Decrease ", "Increase ")) \
                and a.getState().contains(pyatspi.STATE_FOCUSABLE):
            found.append("%s: %r takes the focus: its value is no control of its own" % (title, name))
        if (title == "Today" and re.match(r"^[A-Z][\w ]+: \d+$", name) and role in ("push button", "toggle button")
                or name == "Tracked only") and not is_toggle(a):
            found.append("%s: %r is a %s that does not say it can be pressed" % (title, name, role))

    def down(n, inside_control, context, depth=0):
        if depth > 80:
            return
        for child in n:
            if child is None:
                continue
            try:
                if not child.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                visit(child, inside_control, context)
                down(child, inside_control or drive.role_name(child) in CONTROLS,
                     (child.name or "").strip() if drive.role_name(child) in NOT_CONTROLS else "", depth + 1)
            except Exception:  # gone while we looked
                continue
    down(drive.node(frame), False, "")
    # A list whose rows' buttons all read the same: a reader cannot tell which row each acts on.
    for name, count in sorted(buttons.items()):
        if count > 2:
            found.append("%s: %d buttons are all named %r" % (title, count, name))
    return found


def focused_now(frame):
    """The shown object with the focus: the walk leaves out what is not showing."""
    def down(n, depth=0):
        if depth > 80:
            return None
        for child in n:
            if child is None:
                continue
            try:
                state = child.getState()
                if not state.contains(pyatspi.STATE_SHOWING):
                    continue
                if state.contains(pyatspi.STATE_FOCUSED):
                    return child
                hit = down(child, depth + 1)
                if hit is not None:
                    return hit
            except Exception:
                continue
        return None
    hit = down(drive.node(frame))
    return hit.real() if hit is not None else None


def extents(a):
    return a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def tab_faults(frame, sidebar, title, limit):
    """Walks Tab from the sidebar: a row of choices is one stop, each stop lies below (or beside)
    the one before it, and the footer's link comes after the screen's stops."""
    found = []
    side = extents(sidebar)
    sidebar.queryComponent().grabFocus()
    drive.wait_for("the sidebar focused", lambda: focused_now(frame) is not None)
    previous = focused_now(frame)
    footer_at = None
    choices = {}
    for index in range(limit):
        now = None
        # A date field takes Tab from one of its parts to the next before it lets the focus go.
        for _ in range(4):
            key("Tab")
            now = drive.wait_for_quietly(lambda: (lambda f: f if f is not None and (
                previous is None or f.path != previous.path) else None)(focused_now(frame)), 3)
            if now is not None:
                break
        if now is None:
            print("Tab walk on %s: the focus stayed on %r" % (title, (previous.name or "")[:40] if previous else None))
            break
        role, name = drive.role_name(now), now.name or ""
        where = extents(now)
        in_screen = where.x >= side.x + side.width
        if role in ("page tab list", "page tab") or not in_screen and not name.startswith(FOOTER_LINK):
            print("Tab walk on %s: round to %s %r" % (title, role, name[:40]))
            break  # round to the sidebar
        if name.startswith(FOOTER_LINK):
            footer_at = index
        elif footer_at is not None:
            found.append("%s: Tab reaches %s %r after the footer's link" % (title, role, name[:40]))
            break
        if role == "radio button":
            group = now.parent.path if now.parent is not None else ""
            choices[group] = choices.get(group, 0) + 1
            if choices[group] == 2:
                found.append("%s: a row of choices takes two Tab stops (%r)" % (title, name))
        if previous is not None and footer_at is None and drive.role_name(previous) not in ("page tab list", "page tab"):
            before = extents(previous)  # now, as the screen has scrolled to this stop
            if where.y + where.height <= before.y - 4 and where.x <= before.x:
                found.append("%s: Tab goes back up from %r to %r" % (title, (previous.name or "")[:40], name[:40]))
        previous = now
    print("Tab walk on %s: %d stops, the footer's link %s" % (
        title, index + 1, "at %d" % footer_at if footer_at is not None else "not reached"))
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
    # A badge's count is read with what it counts, as the row's own description.
    for row in sidebar:
        if row is None or drive.sidebar_title(row.name) == (row.name or ""):
            continue
        count = int(row.name.rpartition(", ")[2])
        words = "open reminder" if drive.sidebar_title(row.name) == "Needs Attention" else "agent proposal"
        if not (row.description or "").startswith("%d %s" % (count, words)):
            problems.append("the badge of %r says no more than its number: %r" % (row.name, row.description))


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
        # The grid's description follows the day the keys are on.
        if not drive.wait_for_quietly(lambda: (drive.node(grid).description or "x") == day.name.split(":")[0], 5):
            problems.append("Calendar: the heat map describes %r while the keys are on %r"
                            % (drive.node(grid).description, day.name))
            return
        key("Down")
    if len(set(names)) != min(days, 60) or not all(n[:4].isdigit() for n in names):
        problems.append("Calendar: the arrow keys did not step through the days: %r" % names[:8])
    key("End")
    last = drive.wait_for_quietly(lambda: grid[days - 1].getState().contains(pyatspi.STATE_FOCUSED), 5)
    if not last:
        problems.append("Calendar: End did not reach the last day")


def check_server_switch(frame, problems):
    """Space on the server switch leaves the focus on it, while the server stops and starts."""
    switch = drive.wait_for("the server switch", lambda: drive.find_descendant(
        frame, lambda a: a is not None and a.name == "Run MCP agent server" and drive.showing(a)))
    switch.queryComponent().grabFocus()
    drive.wait_for("the switch focused", lambda: switch.getState().contains(pyatspi.STATE_FOCUSED))
    for on in (False, True):
        key("space")
        drive.wait_for("the switch %s" % ("on" if on else "off"),
                       lambda: switch.getState().contains(pyatspi.STATE_CHECKED) == on, 30)
        if not drive.wait_for_quietly(lambda: switch.getState().contains(pyatspi.STATE_FOCUSED), 5):
            f = focused_now(frame)
            problems.append("MCP: Space on the server switch moved the focus to %s %r"
                            % (drive.role_name(f) if f else None, f.name if f else None))
            return


def check_alert_focus(app, frame, home, problems):
    """The alert that asks before agents may read the home folder starts on a named button. The
    one-click root is the scan folder, already listed: the home folder comes from the dialog."""
    add = drive.wait_for("Add root…", lambda: drive.find_descendant(
        frame, lambda a: a is not None and drive.role_name(a) == "push button" and a.name == "Add root…"
        and drive.showing(a)))
    drive.click(add)  # not its action: the dialog's loop would hold the answer to the bus
    choose_folder(app, home, by_keys=True)
    alert = drive.wait_for("the alert", lambda: drive.find_descendant(
        app, lambda a: a is not None and drive.role_name(a) in ("alert", "dialog")
        and (a.name or "").startswith("Allow agents to read") and drive.showing(a)), 30)
    now = drive.wait_for_quietly(lambda: focused_now(alert), 10)
    if now is None or drive.role_name(now) != "push button" or not (now.name or "").strip():
        problems.append("MCP: the alert starts on %s %r, not a named button"
                        % (drive.role_name(now) if now else None, now.name if now else None))
    key("Escape")
    drive.wait_for("the alert to close", lambda: not drive.showing(alert) if alert is not None else True, 10)


def check_date_field(frame, problems):
    """The Journal's date is read as the date it shows, never as a number."""
    date = drive.wait_for("the Journal's date", lambda: drive.find_descendant(
        frame, lambda a: a is not None and a.name == "Date" and drive.showing(a)))
    shown = readable(date)
    if not re.match(r"^\d{4}-\d{2}-\d{2}$", shown or ""):
        problems.append("Journal: the date field reads %r, not its date" % (shown,))
    try:
        value = date.queryValue()
        problems.append("Journal: the date field reads the number %r (between %r and %r)"
                        % (value.currentValue, value.minimumValue, value.maximumValue))
    except NotImplementedError:
        pass
    # Reached by the keyboard it starts on the day: Down is the day before, not a year back; and
    # one Tab leaves it.
    date.queryComponent().grabFocus()
    if not drive.wait_for_quietly(lambda: date.getState().contains(pyatspi.STATE_FOCUSED), 10):
        problems.append("Journal: the date field does not take the focus")
        return
    before = datetime.date.fromisoformat(shown)
    key("Down")
    wanted = (before - datetime.timedelta(days=1)).isoformat()
    if not drive.wait_for_quietly(lambda: readable(date) == wanted, 10):
        problems.append("Journal: Down in the date went from %s to %s, not to %s" % (shown, readable(date), wanted))
    key("Tab")
    if not drive.wait_for_quietly(lambda: not date.getState().contains(pyatspi.STATE_FOCUSED), 10):
        problems.append("Journal: one Tab does not leave the date field")


def check_picker_popup(app, frame, problems):
    """After its pop-up list closes, the picker alone holds the focus: the list's entry that had
    it while the list was open says it has it no longer."""
    picker = drive.wait_for("the permission level picker", lambda: drive.find_descendant(
        frame, lambda a: a is not None and drive.role_name(a) == "combo box" and drive.showing(a)
        and (a.name or "").startswith("Permission level")))
    picker.queryComponent().grabFocus()
    drive.wait_for("the picker focused", lambda: picker.getState().contains(pyatspi.STATE_FOCUSED))
    key("alt+Down")
    entry = drive.wait_for("the focused entry of the open list", lambda: drive.find_descendant(
        app, lambda a: a is not None and drive.role_name(a) in ("list item", "table cell")
        and (a.name or "").startswith("L") and " · " in (a.name or "")
        and a.getState().contains(pyatspi.STATE_FOCUSED)))
    name = entry.name
    key("Escape")
    drive.wait_for("the picker focused again", lambda: picker.getState().contains(pyatspi.STATE_FOCUSED))
    # The entry is let go of once the closing's events are handled (the choice is read from it).
    if not drive.wait_for_quietly(lambda: not entry.getState().contains(pyatspi.STATE_FOCUSED), 10):
        problems.append("MCP: the closed list's entry %r still says it has the focus, beside the picker" % (name,))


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


# The tabs in two parts, each walked in a window of its own so that CTest runs them side by side:
# the activity screens, then the accounts, journal, reports, agents and settings.
PARTS = {"activity": drive.TABS[:drive.TABS.index("Accounts")],
         "accounts": drive.TABS[drive.TABS.index("Accounts"):]}


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    parts = [a for a in sys.argv[1:] if a in PARTS] or list(PARTS)
    unknown = [a for a in sys.argv[1:] if a not in PARTS]
    if unknown:
        drive.fail("unknown part %r (%s)" % (unknown[0], ", ".join(PARTS)))
    for part in parts:
        walk_part(part)
    print("desktop accessibility: every screen of %s walked, 0 faults; screenshots in %s"
          % (" and ".join(parts), drive.SHOTS))


def walk_part(part):
    home, data = drive.make_home("home-a11y-" + part, "light")
    with open(os.path.join(data, "config.json")) as f:
        config = f.read()
    # The agent's socket on, so it can file the proposals Agent Review shows.
    with open(os.path.join(data, "config.json"), "w") as f:
        f.write(config[:-1] + ', "agent": {"enabled": true, "permissionLevel": 2, "allowedRoots": ["%s"]}}'
                % os.path.join(home, "code"))
    proc, log = drive.launch(home, "tarnwick-a11y-%s.log" % part)
    log_path = log.name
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
        if part == "activity":
            check_sidebar(sidebar, problems)

        for index, title in enumerate(drive.TABS):
            if title not in PARTS[part]:
                continue
            drive.open_tab(frame, sidebar, title, settled=True)
            problems += faults(frame, title)
            problems += spoken_faults(frame, title)
            if title in TAB_WALKED:
                problems += tab_faults(frame, sidebar, title, TAB_WALKED[title])
            drive.capture(os.path.join(drive.SHOTS, "a11y-%02d-%s.png" % (index, title.replace(" ", "_")
                                                                          .replace("&", "and"))))
            if title == "Today":
                check_menu_focus(frame, app, problems)
            if title == "Calendar":
                check_heat_map(frame, problems)
                drive.capture(os.path.join(drive.SHOTS, "a11y-06b-Calendar_day_focused.png"))
            if title == "Journal":
                check_date_field(frame, problems)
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
                check_server_switch(frame, problems)
                check_picker_popup(app, frame, problems)
                check_alert_focus(app, frame, home, problems)
        drive.quit_through_menu(app, frame, proc)
    finally:
        drive.stop(proc, log)
    with open(log_path) as f:
        for line in f:
            if "Cannot create accessible" in line:
                problems.append("Qt: " + line.strip()[:160])
    if problems:
        drive.fail("%d accessibility faults:\n  %s" % (len(problems), "\n  ".join(problems)))


if __name__ == "__main__":
    main()
