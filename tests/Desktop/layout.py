#!/usr/bin/python3
"""Nothing is cut off at the smallest window: every tab, the project detail and Agent Review.

Tarnwick starts on a temporary home that tracks real repositories with awkward texts: a name of 73
characters on a branch of nearly a hundred, and a repository five dozen folders deep with a local
remote it is ahead of. An agent on the real socket files a proposal whose argument is 160
characters without a space, and calls a tool whose name is 200 characters long. The window is
resized to its 920x640 minimum; on every one of the 21 tabs (and the project detail of the long
name) no shown element may reach past the window's right edge, as the accessibility bus reports
the extents; in Agent Review the whole argument must lie inside the window, wrapped over several
lines. Every tab is photographed at the minimum and at the default size, in light and in dark; each
size is a pass of its own (named on the command line after the theme, both when none is).
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from agent_review import Agent, label_named, scroll_down  # noqa: E402

import pyatspi  # noqa: E402

LONG_NAME = "an-uncommonly-long-repository-name-that-keeps-going-well-past-the-windows"
LONG_BRANCH = "feature/" + "-".join(["an-extremely-long-branch-name"] * 3)
DEEP_PARTS = ["level-%02d-of-a-deeply-nested-tree" % i for i in range(12)]
ARGUMENT = "unbroken-" + "".join("%x" % (i % 16) for i in range(148)) + "END"
TOOL_NAME = "tool_" + "n" * 190 + "_final"
MINIMUM = (920, 640)
DEFAULT = (1080, 760)


def make_layout_home(name):
    home = os.path.join(drive.WORK, "home-layout-" + name)
    code = os.path.join(home, "code")
    long_repo = os.path.join(code, LONG_NAME)
    deep_repo = os.path.join(code, *DEEP_PARTS, "deep")
    plain_repo = os.path.join(code, "alpha")
    remote = os.path.join(home, "remotes", "deep.git")
    for path in (long_repo, deep_repo, plain_repo):
        os.makedirs(path)
        drive.git(path, "init", "-q", "-b", "main")
        with open(os.path.join(path, "README.md"), "w") as f:
            f.write(os.path.basename(path) + "\n")
        drive.git(path, "add", "README.md")
        drive.git(path, "commit", "-q", "-m", "Start " + os.path.basename(path)[:20])
    drive.git(long_repo, "checkout", "-q", "-b", LONG_BRANCH)
    with open(os.path.join(long_repo, "draft-" + "x" * 60 + ".txt"), "w") as f:
        f.write("draft\n")
    os.makedirs(remote)
    drive.git(remote, "init", "-q", "--bare", "-b", "main")
    drive.git(deep_repo, "remote", "add", "origin", remote)
    drive.git(deep_repo, "push", "-q", "-u", "origin", "main")
    with open(os.path.join(deep_repo, "more.txt"), "w") as f:
        f.write("more\n")
    drive.git(deep_repo, "add", "more.txt")
    drive.git(deep_repo, "commit", "-q", "-m", "Ahead of its remote")

    data = os.path.join(home, "data", "Tarnwick")
    os.makedirs(data)
    now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
    config = {
        "didOnboard": True,
        "theme": name.split("-")[0],
        "autoTrackNewRepos": False,
        "repositories": [{"id": p, "name": os.path.basename(p), "localPath": p, "addedAt": now}
                         for p in (long_repo, deep_repo, plain_repo)],
        "agent": {"enabled": True, "permissionLevel": 2, "allowedRoots": [code]},
    }
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump(config, f)
    return home, data


def window_id(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Tarnwick$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def resize(frame, wid, size):
    subprocess.run(["xdotool", "windowsize", wid, str(size[0]), str(size[1])], check=True)

    def settled():
        ext = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return ext.width == size[0] and ext.height == size[1]
    drive.wait_for("the window at %dx%d" % size, settled)
    drive.settle("the window at %dx%d" % size)


def overflowing(frame):
    """Every shown element whose right edge lies past the window's, as (role, name, overshoot)."""
    fext = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    right = fext.x + fext.width
    found = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            try:
                if not child.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                ext = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            except Exception:  # a widget that went while we looked
                continue
            if ext.width > 0 and ext.x + ext.width > right + 1:
                found.append((drive.role_name(child), (child.name or "")[:60], ext.x + ext.width - right))
            walk(child)
    walk(drive.node(frame))
    return found


def shot(wid, name):
    drive.capture(os.path.join(drive.SHOTS, name), wid)


def file_name(title):
    return title.replace(" ", "_").replace("&", "and").replace("(", "").replace(")", "")


def check_agent_review(frame, wid, problems, picture):
    def payload(marker):
        return drive.find_descendant(frame, lambda a: a is not None and drive.role_name(a) in ("label", "text")
                                      and (a.name or "").startswith("{") and marker in a.name)

    def opened(marker):
        """The arguments holding `marker`, once every card's arguments are open. A card rebuilt
        between the look and the press is looked up again on the next try; one already open is
        left alone, so no press closes what an earlier one opened."""
        for toggle in drive.find_all(
                frame, lambda a: a is not None and (a.name or "").startswith("What exactly will be applied: ")
                and drive.showing(a)
                and drive.role_name(a) in ("push button", "toggle button", "check box")
                and not a.getState().contains(pyatspi.STATE_EXPANDED)):
            try:
                drive.press(toggle)
            except Exception:  # gone with a rebuild of the page: found again next time
                return None
        return payload(marker)
    long_args = drive.wait_for("the long arguments", lambda: opened(ARGUMENT))
    short_args = drive.wait_for("the short arguments", lambda: opened('"today"'))
    drive.settle("the arguments shown")
    fext = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    ext = long_args.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if ext.x < fext.x or ext.x + ext.width > fext.x + fext.width:
        problems.append("Agent Review: the arguments reach outside the window (%d..%d of %d..%d)"
                        % (ext.x, ext.x + ext.width, fext.x, fext.x + fext.width))
    # The same three lines of JSON, one of them 160 characters without a space: wrapped, they take
    # more lines than the short arguments do.
    short = short_args.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if ext.height <= short.height:
        problems.append("Agent Review: the long arguments were not wrapped (%d px high, the short ones %d)"
                        % (ext.height, short.height))
    title = label_named(frame, "Cleanup plan (unbroken-")
    if title is None or ARGUMENT not in title.name:
        problems.append("Agent Review: the proposal's title is not shown whole")
    else:
        text = title.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if text.x + text.width > fext.x + fext.width:
            problems.append("Agent Review: the proposal's title reaches past the window")
    if picture:
        # Down to the arguments, for the picture.
        for _ in range(40):
            now = long_args.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if now.y + now.height <= fext.y + fext.height - 60:
                break
            scroll_down(frame, 3)
        shot(wid, picture)


def open_project_detail(frame):
    card = drive.wait_for("the long-named project", lambda: next(
        (a for a in drive.find_all(frame, lambda a: a is not None and a.name == LONG_NAME
                                               and drive.showing(a)) if drive.role_name(a) != "label"), None))
    drive.click(card)
    drive.wait_for("the project detail", lambda: drive.find_descendant(
        frame, lambda a: a is not None and drive.role_name(a) == "push button" and a.name == "Copy Path"
        and drive.showing(a)))
    drive.settle("the project detail")


def open_with_agent_work(proc, sock_path):
    """Waits for the window and the start-up scan; then the agent files a proposal with an argument
    no line can hold (and a short one), and calls a tool whose name no column can hold. Answers
    the application, its frame, the sidebar and the window's X id."""
    app = drive.wait_for("tarnwick on the accessibility bus", drive.application, 60)
    frame = drive.wait_for("the main window", lambda: drive.find(app, "frame", "Tarnwick"), 60)
    sidebar = drive.wait_for("the sidebar", lambda: drive.find(frame, "page tab list", "Tarnwick"))
    drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)
    wid = drive.wait_for("the window on the X server", lambda: window_id(proc.pid))
    drive.wait_for("the agent socket", lambda: os.path.exists(sock_path), 30)
    agent = Agent(sock_path)
    for scope in (ARGUMENT, "today"):
        ok, _, error = agent.call("propose_cleanup_plan", {"scope": scope})
        if not ok:
            drive.fail("the agent could not file its proposal: %r" % (error,))
    agent.call(TOOL_NAME, {})
    agent.close()
    return app, frame, sidebar, wid


def minimum_pass(frame, sidebar, wid, theme, problems):
    resize(frame, wid, MINIMUM)
    for index, title in enumerate(drive.TABS):
        drive.open_tab(frame, sidebar, title, settled=True)
        for role, name, over in overflowing(frame):
            problems.append("%s: %s %r ends %d px past the window" % (title, role, name, over))
        shot(wid, "%s-920x640-%02d-%s.png" % (theme, index, file_name(title)))
        if title == "Agent Review":
            check_agent_review(frame, wid, problems, "%s-920x640-13b-Agent_Review_arguments.png" % theme)
            for role, name, over in overflowing(frame):
                problems.append("%s: %s %r ends %d px past the window" % (title, role, name, over))
        if title == "MCP":
            scroll_down(frame, 40)
            shot(wid, "%s-920x640-14b-MCP_audit.png" % theme)
        if title == "Projects":
            open_project_detail(frame)
            for role, name, over in overflowing(frame):
                problems.append("Project detail: %s %r ends %d px past the window" % (role, name, over))
            shot(wid, "%s-920x640-03b-Project_detail.png" % theme)

    # Today once more: built anew, it shows the scanned repositories' rows, which the first
    # visit may have come too early for.
    side = sidebar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(side.x + side.width // 2), str(side.y + side.height // 2),
                    "click", "--repeat", "15", "--delay", "30", "4"], check=True)  # the sidebar's top
    drive.settle("the sidebar scrolled to its top")
    drive.open_tab(frame, sidebar, "Activity", settled=True)
    drive.open_tab(frame, sidebar, "Today", settled=True)
    drive.wait_for("Today's repository rows", lambda: drive.find_descendant(
        frame, lambda a: a is not None and a.name == LONG_NAME and drive.showing(a)))
    for role, name, over in overflowing(frame):
        problems.append("Today (rows): %s %r ends %d px past the window" % (role, name, over))
    scroll_down(frame, 12)
    shot(wid, "%s-920x640-00b-Today_rows.png" % theme)


def default_pass(frame, sidebar, wid, theme, problems):
    resize(frame, wid, DEFAULT)
    for index, title in enumerate(drive.TABS):
        drive.open_tab(frame, sidebar, title, settled=True)
        shot(wid, "%s-default-%02d-%s.png" % (theme, index, file_name(title)))
        if title == "Agent Review":
            check_agent_review(frame, wid, problems, "%s-default-13b-Agent_Review_arguments.png" % theme)
        if title == "Projects":
            open_project_detail(frame)
            shot(wid, "%s-default-03b-Project_detail.png" % theme)


PASSES = {"minimum": minimum_pass, "default": default_pass}


def run_pass(theme, size):
    """One window, one size: the sizes need nothing of each other, so CTest runs them side by side."""
    home, data = make_layout_home(theme + "-" + size)
    proc, log = drive.launch(home, "tarnwick-layout-%s-%s.log" % (theme, size))
    log_path = log.name
    sock_path = os.path.join(data, "tarnwick-agent.sock")
    problems = []
    try:
        app, frame, sidebar, wid = open_with_agent_work(proc, sock_path)
        PASSES[size](frame, sidebar, wid, theme, problems)
        drive.quit_through_menu(app, frame, proc)
    finally:
        drive.stop(proc, log)
    # A page is never made wider than its view; content that needs more is squeezed instead, and the
    # program says so in its log.
    with open(log_path) as f:
        problems += ["%s %s: %s" % (theme, size, line.strip()) for line in f if "cut off:" in line]
    return problems


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    # Arguments: themes and sizes, each run; every one of either when none is named.
    sizes = [a for a in sys.argv[1:] if a in PASSES] or list(PASSES)
    sys.argv[1:] = [a for a in sys.argv[1:] if a not in PASSES]
    problems = []
    for theme in drive.themes_to_run():
        for size in sizes:
            problems += run_pass(theme, size)
    if problems:
        drive.fail("cut off at the minimum window:\n  " + "\n  ".join(problems))
    print("desktop layout: every tab fits 920x640; screenshots in %s" % drive.SHOTS)


if __name__ == "__main__":
    main()
