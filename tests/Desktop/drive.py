#!/usr/bin/python3
"""Drives the real tarnwick through the accessibility bus, as assistive technology would.

Each pass starts tarnwick on a temporary home whose configuration is onboarded and tracks two
repositories, presses "Scan Now", walks every sidebar tab (clicking the row where the bus says it
is) and saves a screenshot of each, opens the tray menu where a tray host exists, and quits
through the File menu: the program must exit with 0 and leave its scan on disk. One pass in the
light theme, one in the dark.
"""

import json
import os
import subprocess
import sys
import time

import pyatspi

WORK = os.environ["TARNWICK_DESKTOP_WORK"]
BINARY = os.environ["TARNWICK_BINARY"]
SHOTS = os.environ["TARNWICK_SHOTS"]

TABS = [
    "Today", "Activity", "Needs Attention", "Projects",
    "Git Alignment", "Branches", "Calendar", "Week",
    "Accounts", "GitHub Inventory", "Repo Backlog",
    "Journal", "Reports",
    "Agent Review", "MCP",
    "General", "Repositories", "Reminders", "Sync & GitHub", "AI Summaries", "Agent (MCP)",
]


def fail(message):
    print("desktop test: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, predicate, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = predicate()
        except Exception:  # the tree changes under us while widgets come and go
            value = None
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def git(cwd, *args):
    env = dict(os.environ, GIT_AUTHOR_NAME="Desk", GIT_AUTHOR_EMAIL="desk@example.org",
               GIT_COMMITTER_NAME="Desk", GIT_COMMITTER_EMAIL="desk@example.org")
    subprocess.run(["git", *args], cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL)


def make_home(name, theme):
    home = os.path.join(WORK, name)
    repos = []
    for repo in ("alpha", "beta"):
        path = os.path.join(home, "code", repo)
        os.makedirs(path)
        git(path, "init", "-q", "-b", "main")
        with open(os.path.join(path, "README.md"), "w") as f:
            f.write(repo + "\n")
        git(path, "add", "README.md")
        git(path, "commit", "-q", "-m", "Start " + repo)
        with open(os.path.join(path, "notes.txt"), "w") as f:
            f.write("draft\n")
        repos.append(path)
    data = os.path.join(home, "data", "Tarnwick")
    os.makedirs(data)
    now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
    config = {
        "didOnboard": True,
        "theme": theme,
        "autoTrackNewRepos": False,
        "repositories": [
            {"id": p, "name": os.path.basename(p), "localPath": p, "addedAt": now} for p in repos
        ],
    }
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump(config, f)
    return home, data


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and (app.name or "").lower() == "tarnwick":
            return app
    return None


def find(root, role, name):
    return pyatspi.findDescendant(root, lambda a: a is not None and a.getRoleName() == role and a.name == name)


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def click(accessible):
    ext = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = ext.x + ext.width // 2, ext.y + ext.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def press(accessible):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "Press", "activate", "toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def press_named(root, role, name):
    """Presses the widget once it can be pressed; a widget rebuilt meanwhile is looked up again."""
    def attempt():
        accessible = find(root, role, name)
        if accessible is None or not accessible.getState().contains(pyatspi.STATE_ENABLED):
            return False
        press(accessible)
        return True
    wait_for("pressing " + name, attempt)


def scan_settled(frame):
    return pyatspi.findDescendant(frame, lambda a: a is not None and a.getRoleName() == "label"
                                  and (a.name or "").startswith("Scan status: Scanned"))


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True)


def run_pass(theme):
    home, data = make_home("home-" + theme, theme)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "run"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    log = open(os.path.join(SHOTS, "tarnwick-" + theme + ".log"), "w")
    proc = subprocess.Popen([BINARY], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        app = wait_for("tarnwick on the accessibility bus", application, 60)
        frame = wait_for("the main window", lambda: find(app, "frame", "Tarnwick"), 60)
        sidebar = wait_for("the sidebar", lambda: find(frame, "tree", "Tarnwick"))

        # Start-up scans once by itself; then the button starts another.
        wait_for("the start-up scan", lambda: scan_settled(frame), 120)
        press_named(frame, "push button", "Scan Now")
        wait_for("the scan to finish", lambda: scan_settled(frame), 120)

        for index, title in enumerate(TABS):
            row = wait_for("the sidebar row " + title,
                           lambda: pyatspi.findDescendant(sidebar, lambda a: a is not None and a.name == title
                                                          and a.getRoleName() in ("tree item", "table cell",
                                                                                  "list item")
                                                          # the "Journal" section heading is not a tab
                                                          and a.getState().contains(pyatspi.STATE_SELECTABLE)))
            click(row)
            wait_for("the " + title + " screen",
                     lambda: any(showing(a) for a in pyatspi.findAllDescendants(
                         frame, lambda a: a is not None and a.getRoleName() == "label" and a.name == title)))
            time.sleep(0.3)  # let the spinner and hover settle before the picture
            screenshot(os.path.join(SHOTS, "%s-%02d-%s.png" % (theme, index, title.replace(" ", "_")
                                                                .replace("&", "and").replace("(", "")
                                                                .replace(")", ""))))

        # The tray exists only where a host shows it; Xvfb has none, so its menu is checked when
        # one is there.
        tray_menu = find(app, "menu", "Tarnwick")
        if tray_menu is not None and showing(tray_menu):
            wait_for("the tray menu's Scan Now", lambda: find(tray_menu, "menu item", "Scan Now"))

        file_menu = wait_for("the File menu", lambda: pyatspi.findDescendant(
            frame, lambda a: a is not None and a.name in ("File", "&File")
            and a.getRoleName() in ("menu", "menu item")))
        press(file_menu)
        quit_item = wait_for("Quit Tarnwick", lambda: pyatspi.findDescendant(
            app, lambda a: a is not None and a.name == "Quit Tarnwick"
            and a.getRoleName() in ("menu item", "push button")))
        press(quit_item)
        try:
            code = proc.wait(60)
        except subprocess.TimeoutExpired:
            fail("tarnwick did not quit through its menu")
        if code != 0:
            fail("tarnwick exited with %d" % code)
        with open(os.path.join(data, "repos.json")) as f:
            snapshots = json.load(f)
        names = sorted({s.get("repoID", "").rsplit("/", 1)[-1] for s in snapshots}
                       if isinstance(snapshots, list) else [])
        if names != ["alpha", "beta"]:
            fail("the scan was not flushed: %r" % (names,))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()


def main():
    os.makedirs(SHOTS, exist_ok=True)
    for theme in ("light", "dark"):
        run_pass(theme)
    print("desktop test: %d screenshots in %s" % (2 * len(TABS), SHOTS))


if __name__ == "__main__":
    main()
