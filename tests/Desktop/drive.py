#!/usr/bin/python3
"""Drives the real tarnwick through the accessibility bus, as assistive technology would.

Each pass starts tarnwick on a temporary home whose configuration is onboarded and tracks two
repositories, presses "Scan Now", walks every sidebar tab (clicking the row where the bus says it
is) and saves a screenshot of each, and quits through the File menu: the program must exit with 0
and leave its scan on disk. One pass in the light theme, one in the dark. The light pass runs
with a tray host on the session bus (trayhost.py): its tray menu must mirror the panel's actions
and open a screen, and activating the icon must show the panel. The dark pass has none, as a
plain X server has none.
"""

import json
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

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


def themes_to_run():
    """The themes named on the command line, each a pass of its own; both when none is named.
    CTest runs a long driver once per theme, so the passes run side by side."""
    themes = sys.argv[1:] or ["light", "dark"]
    unknown = [t for t in themes if t not in ("light", "dark")]
    if unknown:
        fail("unknown theme %r (light or dark)" % unknown[0])
    return themes


def fail(message):
    print("desktop test: " + message, file=sys.stderr)
    # What the screen showed when the driver gave up: the one clue a flaky run leaves behind.
    try:
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, "failure.png")], timeout=10)
    except Exception:
        pass
    sys.exit(1)


def wait_for_quietly(predicate, timeout=30.0):
    """Like wait_for(), but gives None when the time runs out: the caller says what went wrong."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = predicate()
        except Exception:  # the tree changes under us while widgets come and go
            value = None
        if value:
            return value
        time.sleep(0.1)
    return None


def wait_for(what, predicate, timeout=30.0):
    value = wait_for_quietly(predicate, timeout)
    if value:
        return value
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


# Pixels two captures of a settled window may differ by, on a 1440x900 screen (more on a larger
# one, as at twice the scale): a text cursor's blink, never a layout or a list filling in.
SETTLED_PIXELS = 160


def busy_showing(app):
    """A busy indicator on screen (the program's spinners are animations on the bus)."""
    return app is not None and pyatspi.findDescendant(
        app, lambda a: a is not None and a.getRoleName() == "animation" and showing(a)) is not None


def screen_scale():
    """The screen's area against 1440x900."""
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()
    try:
        return max(1.0, int(out[0]) * int(out[1]) / (1440 * 900))
    except (IndexError, ValueError):
        return 1.0


def capture(path):
    subprocess.run(["import", "-window", "root", path], check=True)


def pixels_changed(first, second):
    result = subprocess.run(["compare", "-metric", "AE", first, second, "null:"], capture_output=True, text=True)
    try:
        return int(float(result.stderr.split()[0]))
    except (IndexError, ValueError):
        fail("compare could not measure %s against %s: %s" % (first, second, result.stderr.strip()))


def settle(what, busy_ok=False, timeout=30.0):
    """Waits until the window has settled: no busy indicator showing (unless `busy_ok`) and two
    captures in a row alike but for a text cursor's blink. Waits for that, never for a fixed time;
    a window that never settles fails the test with `what` and the reason. Gives the last capture."""
    work = os.path.join(WORK, "captures")
    os.makedirs(work, exist_ok=True)
    frames = [os.path.join(work, "a.miff"), os.path.join(work, "b.miff")]
    state = {"last": None, "turn": 0, "why": "no capture yet"}
    app = None if busy_ok else application()

    def settled():
        if busy_showing(app):
            state["why"] = "a busy indicator still shows"
            state["last"] = None
            return False
        current = frames[state["turn"] % 2]
        state["turn"] += 1
        capture(current)
        previous, state["last"] = state["last"], current
        if previous is None:
            return False
        changed = pixels_changed(previous, current)
        state["why"] = "%d pixels changed between two captures" % changed
        return changed <= SETTLED_PIXELS * screen_scale()

    deadline = time.monotonic() + timeout
    while not settled():
        if time.monotonic() > deadline:
            fail("the window never settled for %s (%s)" % (what, state["why"]))
        time.sleep(0.1)
    return state["last"]


def screenshot(path, busy_ok=False, timeout=30.0):
    """Saves the screen once the window has settled (see settle())."""
    last = settle(os.path.basename(path), busy_ok, timeout)
    subprocess.run(["convert", last, path], check=True)


PANEL_ACTIONS = ["Open Dashboard", "Scan Now", "Sync Now", "Open Accounts", "Show Needs Attention",
                 "Open Agent Review", "Add Daily Note", "Generate Today Report", "Quit Tarnwick"]


def quit_through_menu(app, frame, proc):
    """File ▸ Quit Tarnwick, as a user would; the program must end with status 0 within a minute."""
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


def start_tray_host():
    host = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "trayhost.py")],
                            stdout=subprocess.PIPE, text=True)
    if host.stdout.readline().strip() != "ready":
        fail("the tray host did not start")
    return host


class TrayItem:
    """The program's status-notifier item and its exported menu, reached over the session bus."""

    def __init__(self, service):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.service = service
        menu = self.call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")))
        self.menu = menu[0]

    def call(self, path, interface, method, args):
        return self.bus.call_sync(self.service, path, interface, method, args, None,
                                  Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def entries(self):
        """The menu's entries as (id, label, enabled), read as a panel reads them before showing."""
        self.call(self.menu, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)))
        _, (_, _, children) = self.call(self.menu, "com.canonical.dbusmenu", "GetLayout",
                                        GLib.Variant("(iias)", (0, -1, [])))
        out = []
        for ident, props, _ in children:
            if props.get("type") != "separator":
                out.append((ident, props.get("label", "").replace("_", ""), props.get("enabled", True)))
        return out

    def click(self, label):
        for ident, text, _ in self.entries():
            if text == label:
                self.call(self.menu, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)))
                return
        fail("the tray menu has no " + label)

    def activate(self):
        self.call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (10, 10)))


def screen_shown(frame, title):
    return any(showing(a) for a in pyatspi.findAllDescendants(
        frame, lambda a: a is not None and a.getRoleName() == "label" and a.name == title))


def sidebar_title(name):
    """A sidebar row's title: its name without the count of its badge ("Needs Attention, 2")."""
    title, _, count = (name or "").rpartition(", ")
    return title if title and count.isdigit() else (name or "")


def open_tab(frame, sidebar, title, settled=False):
    """Selects the sidebar row `title` and waits for its screen; with `settled`, for the window to
    settle too (lazy rows, spinners and hover)."""
    row = wait_for("the sidebar row " + title, lambda: pyatspi.findDescendant(
        sidebar, lambda a: a is not None and sidebar_title(a.name) == title
        and a.getRoleName() == "page tab"
        and a.getState().contains(pyatspi.STATE_SELECTABLE)))
    click(row)
    wait_for("the " + title + " screen", lambda: screen_shown(frame, title))
    if settled:
        settle("the " + title + " screen")


def check_tray(host, app, frame, theme):
    service = host.stdout.readline().strip()
    if not service:
        fail("tarnwick never put its icon in the tray")
    tray = TrayItem(service)
    labels = [label for _, label, _ in tray.entries()]
    if labels != PANEL_ACTIONS:
        fail("the tray menu does not mirror the panel: %r" % (labels,))
    tray.click("Show Needs Attention")
    wait_for("Needs Attention opened from the tray menu", lambda: screen_shown(frame, "Needs Attention"))
    tray.activate()
    panel_button = wait_for("the tray panel", lambda: next(
        (b for b in pyatspi.findAllDescendants(app, lambda a: a is not None and a.getRoleName() == "push button"
                                               and a.name == "Open Dashboard") if showing(b)), None))
    screenshot(os.path.join(SHOTS, "%s-tray-panel.png" % theme))
    press(panel_button)
    wait_for("the dashboard opened from the panel", lambda: screen_shown(frame, "Today"))


def run_pass(theme, with_tray):
    home, data = make_home("home-" + theme, theme)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "run"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    log = open(os.path.join(SHOTS, "tarnwick-" + theme + ".log"), "w")
    host = start_tray_host() if with_tray else None
    proc = subprocess.Popen([BINARY], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        app = wait_for("tarnwick on the accessibility bus", application, 60)
        frame = wait_for("the main window", lambda: find(app, "frame", "Tarnwick"), 60)
        sidebar = wait_for("the sidebar", lambda: find(frame, "page tab list", "Tarnwick"))

        # Start-up scans once by itself; then the button starts another.
        wait_for("the start-up scan", lambda: scan_settled(frame), 120)
        press_named(frame, "push button", "Scan Now")
        wait_for("the scan to finish", lambda: scan_settled(frame), 120)

        for index, title in enumerate(TABS):
            row = wait_for("the sidebar row " + title,
                           lambda: pyatspi.findDescendant(sidebar, lambda a: a is not None
                                                          and sidebar_title(a.name) == title
                                                          and a.getRoleName() == "page tab"
                                                          # the "Journal" section heading is not a tab
                                                          and a.getState().contains(pyatspi.STATE_SELECTABLE)))
            click(row)
            wait_for("the " + title + " screen",
                     lambda: any(showing(a) for a in pyatspi.findAllDescendants(
                         frame, lambda a: a is not None and a.getRoleName() == "label" and a.name == title)))
            screenshot(os.path.join(SHOTS, "%s-%02d-%s.png" % (theme, index, title.replace(" ", "_")
                                                                .replace("&", "and").replace("(", "")
                                                                .replace(")", ""))))

        if host is not None:
            check_tray(host, app, frame, theme)

        quit_through_menu(app, frame, proc)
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
        if host is not None:
            host.kill()
            host.wait()
        log.close()


def main():
    os.makedirs(SHOTS, exist_ok=True)
    themes = themes_to_run()
    for theme in themes:
        run_pass(theme, with_tray=theme == "light")
    print("desktop test: %d screenshots in %s" % (len(themes) * len(TABS), SHOTS))


if __name__ == "__main__":
    main()
