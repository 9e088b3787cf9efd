#!/usr/bin/python3
"""A first start, driven through the accessibility bus: the empty data folder brings up the
onboarding, the driver walks its five steps (choosing a scan folder of real repositories in Qt's
file dialog), finishes, and finds the repositories tracked and scanned, and the one it left unticked listed in
Settings with tracking off, where it turns it on. Then it opens every settings section, changes one
value in each and finds the change in config.json (and the autostart entry on disk). Screenshots
of every step and section.
"""

import json
import os
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from agent_review import Agent  # noqa: E402

SHOTS = drive.SHOTS
REPOS = ("alpha", "beta", "gamma")


def shot(name):
    drive.screenshot(os.path.join(SHOTS, "onboarding-" + name + ".png"))


def make_home():
    home = os.path.join(drive.WORK, "first-start")
    scan_folder = os.path.join(home, "code")
    for repo in REPOS:
        path = os.path.join(scan_folder, "nested" if repo == "gamma" else "", repo)
        os.makedirs(path)
        drive.git(path, "init", "-q", "-b", "main")
        with open(os.path.join(path, "README.md"), "w") as f:
            f.write(repo + "\n")
        drive.git(path, "add", "README.md")
        drive.git(path, "commit", "-q", "-m", "Start " + repo)
    data = os.path.join(home, "data", "Tarnwick")  # left for the program to create
    return home, scan_folder, data


def read_config(data):
    with open(os.path.join(data, "config.json")) as f:
        return json.load(f)


def wait_config(data, what, predicate):
    def check():
        try:
            return predicate(read_config(data))
        except (OSError, ValueError):
            return False
    drive.wait_for("config.json to hold " + what, check)


def label_showing(root, name):
    return any(drive.showing(a) for a in drive.find_all(
        root, lambda a: a is not None and drive.role_name(a) == "label" and a.name == name))


def label_starting(root, prefix):
    return drive.find_descendant(root, lambda a: a is not None and drive.role_name(a) == "label"
                                  and (a.name or "").startswith(prefix) and drive.showing(a))


def choose_folder(app, path, by_keys=False):
    """Qt's own folder dialog: the path put into its name field, then "Add" (pressed, or Enter, the
    dialog's default button, when `by_keys`)."""
    dialog = drive.wait_for("the folder dialog", lambda: drive.find_descendant(
        app, lambda a: a is not None and drive.role_name(a) == "dialog" and drive.showing(a)))
    field = drive.wait_for("the dialog's name field", lambda: drive.find_descendant(
        dialog, lambda a: a is not None and drive.role_name(a) == "text" and drive.showing(a)
        and a.getState().contains(pyatspi.STATE_EDITABLE) and a.name in ("Directory:", "File name:")))
    field.queryEditableText().setTextContents(path)
    drive.wait_for("the path in the name field", lambda: field.queryText().getText(0, -1) == path)
    if by_keys:
        key("Return")
    else:
        drive.press_named(dialog, "push button", "Add")
    drive.wait_for("the dialog to close", lambda: not drive.showing(dialog))


def key(name):
    subprocess.run(["xdotool", "key", name], check=True)


def focused(root):
    return drive.find_descendant(root, lambda a: a is not None and a.getState().contains(pyatspi.STATE_FOCUSED)
                                  and drive.showing(a))


def expect_focus(frame, name):
    """The focus rests on the control named `name` (and stays there: Enter or Space goes to it)."""
    def check():
        now = focused(frame)
        return now is not None and now.name == name
    if not drive.wait_for_quietly(check):
        now = focused(frame)
        drive.fail("the focus is on %r, not on %r" % (now.name if now else None, name))


def tab_to(frame, wanted, what, limit=30):
    """Tab until the focus is on what `wanted` accepts; gives that control."""
    for _ in range(limit):
        now = focused(frame)
        if now is not None and wanted(now):
            return now
        before = now.name if now is not None else None
        key("Tab")
        drive.wait_for("the focus to move on from " + repr(before), lambda: (focused(frame) is not None
                                                                       and focused(frame).name != before))
    drive.fail("Tab never reached " + what)


def main_window(proc):
    def search():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid), "--name", "Tarnwick"],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None
    return drive.wait_for("the main window's X window", search)


def open_tab(frame, title):
    sidebar = drive.wait_for("the sidebar", lambda: drive.find(frame, "page tab list", "Tarnwick"))
    drive.open_tab(frame, sidebar, title)


def press_segment(frame, name):
    """A segment of a picker: a radio button of the picker's group."""
    drive.press(drive.wait_for("the segment " + name, lambda: drive.find_descendant(
        frame, lambda a: a is not None and a.name == name and drive.role_name(a) == "radio button"
        and drive.showing(a))))


def toggle_checked(accessible):
    return accessible.getState().contains(pyatspi.STATE_CHECKED)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    home, scan_folder, data = make_home()
    config_home = os.path.join(home, "config")
    proc, log = drive.launch(home, "tarnwick-onboarding.log")
    try:
        app = drive.wait_for("tarnwick on the accessibility bus", drive.application, 60)
        frame = drive.wait_for("the main window", lambda: drive.find(app, "frame", "Tarnwick"), 60)

        # The wizard from the keys alone: each step's main action holds the focus when the step
        # comes, so Enter and Space move on and never land on "Back".
        wid = main_window(proc)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True)

        # Step 0: welcome.
        # The wave where a font draws it; plain "Welcome" on a machine without one.
        drive.wait_for("the welcome step", lambda: label_showing(frame, "Welcome 👋") or label_showing(frame, "Welcome"))
        if drive.find(frame, "push button", "Back") is not None and drive.showing(
                drive.find(frame, "push button", "Back")):
            drive.fail("the welcome step shows Back")
        # Before any key: the ring on "Start" shows where Enter goes (see the screenshot).
        expect_focus(frame, "Start")
        shot("0-welcome")
        key("Return")

        # Step 1: folders; Continue waits for one. Enter on "Add folder…" opens the folder dialog.
        drive.wait_for("the folders step", lambda: label_showing(frame, "Where are your projects?"))
        cont = drive.wait_for("Continue", lambda: drive.find(frame, "push button", "Continue"))
        if cont.getState().contains(pyatspi.STATE_ENABLED):
            drive.fail("Continue is enabled without a folder")
        expect_focus(frame, "Add folder…")
        key("Return")
        choose_folder(app, scan_folder, by_keys=True)
        drive.wait_for("the chosen folder", lambda: label_showing(frame, scan_folder))
        # No window manager here gives the keyboard back to the window when the dialog closes: the
        # window takes it back itself, and the focus is on the way on.
        expect_focus(frame, "Continue")
        shot("1-folders")
        key("space")

        # Step 2: discovery; every repository found is selected.
        drive.wait_for("the discover step", lambda: label_showing(frame, "Repositories found"))
        expect_focus(frame, "Scan")
        key("space")
        drive.wait_for("the repositories found", lambda: label_showing(
            frame, "Select the repositories you want to track (%d/%d)." % (len(REPOS), len(REPOS))), 60)
        expect_focus(frame, "Continue")  # "Scan" greyed out under the focus, which went on, not back
        # To a repository's box and back on again; Enter from the box moves on.
        box = tab_to(frame, lambda a: drive.role_name(a) == "check box", "a repository's check box")
        key("space")
        drive.wait_for("one repository left out", lambda: label_showing(
            frame, "Select the repositories you want to track (%d/%d)." % (len(REPOS) - 1, len(REPOS))))
        key("space")
        drive.wait_for("every repository chosen again", lambda: label_showing(
            frame, "Select the repositories you want to track (%d/%d)." % (len(REPOS), len(REPOS))))
        shot("2-discover")
        if not toggle_checked(box):
            drive.fail("the repository's box is not checked again")
        # Left out: the first scan's auto-track must not bring it back.
        left_out = box.name
        key("space")
        drive.wait_for("one repository left out again", lambda: label_showing(
            frame, "Select the repositories you want to track (%d/%d)." % (len(REPOS) - 1, len(REPOS))))
        if toggle_checked(box):
            drive.fail("the repository's box is still checked")
        # The list is one Tab stop: the arrows move within it, and two Tabs lead on to Continue.
        key("Down")
        drive.wait_for("the next repository's box", lambda: focused(frame) is not None
                       and focused(frame).getRoleName() == "check box" and focused(frame).name != box.name)
        key("Tab")
        expect_focus(frame, "Back")
        key("Tab")
        expect_focus(frame, "Continue")
        key("Return")

        # Step 3: reminders; the end-of-day review off.
        drive.wait_for("the reminders step", lambda: label_showing(frame, "Reminders"))
        expect_focus(frame, "Continue")
        review = tab_to(frame, lambda a: a.name == "End-of-day review", "the end-of-day switch")
        key("space")
        drive.wait_for("the switch off", lambda: not toggle_checked(review))
        shot("3-reminders")
        key("Return")

        # Step 4: done; nothing saved before finishing.
        drive.wait_for("the done step", lambda: label_showing(
            frame, "You will track %d repositories across 1 folder." % (len(REPOS) - 1)))
        expect_focus(frame, "Open Dashboard")
        shot("4-done")
        if os.path.exists(os.path.join(data, "config.json")) and read_config(data).get("didOnboard"):
            drive.fail("the onboarding was saved before it finished")
        key("Return")

        # The main window, the ticked repositories tracked and scanned, the unticked one configured
        # with tracking off. The keyboard starts on the first screen: Tab goes on from there.
        drive.wait_for("the sidebar", lambda: drive.find(frame, "page tab list", "Tarnwick"), 30)
        drive.wait_for("the focus on the first screen", lambda: focused(frame) is not None
                       and drive.screen_shown(frame, "Today"))
        first = focused(frame).name
        key("Tab")
        drive.wait_for("Tab to move on from %r" % (first,), lambda: focused(frame) is not None
                       and focused(frame).name != first)

        def tracked_names(c):
            return sorted(r["name"] for r in c.get("repositories", []) if r.get("trackingEnabled"))

        def paused_names(c):
            return sorted(r["name"] for r in c.get("repositories", []) if not r.get("trackingEnabled"))

        wait_config(data, "the onboarding", lambda c: c.get("didOnboard") is True
                    and c.get("scanFolders") == [scan_folder]
                    and len(tracked_names(c)) == len(REPOS) - 1 and paused_names(c) == [left_out]
                    and sorted(tracked_names(c) + paused_names(c)) == list(REPOS)
                    and not c.get("ignoredRepoIDs")
                    and c["reminders"]["endDayReview"] is False and c["reminders"]["needsPush"] is True)
        chosen = tracked_names(read_config(data))
        drive.wait_for("the first scan", lambda: drive.scan_settled(frame), 120)
        if tracked_names(read_config(data)) != chosen:
            drive.fail("the first scan tracked a repository left out: %r" % (tracked_names(read_config(data)),))
        shot("5-dashboard")

        # The agent's roots are the scan folder now: the server, started before the setup with
        # none, reads the repositories chosen there; the MCP screen offers the scan folder.
        sock = os.path.join(data, "tarnwick-agent.sock")
        drive.wait_for("the agent socket", lambda: os.path.exists(sock), 30)
        agent = Agent(sock)
        ok, _, error = agent.call("read_git_status", {"path": os.path.join(
            scan_folder, "nested" if chosen[0] == "gamma" else "", chosen[0])})
        agent.close()
        if not ok:
            drive.fail("the agent cannot read a repository of the scan folder after the setup: %r" % (error,))
        wait_config(data, "the scan folder as the agent's root", lambda c: c["agent"]["allowedRoots"] == [scan_folder])
        open_tab(frame, "MCP")
        suggestion = drive.wait_for("the scan folder suggested as a root", lambda: drive.find(
            frame, "push button", "Add " + scan_folder))
        if suggestion.getState().contains(pyatspi.STATE_ENABLED):
            drive.fail("the scan folder is offered as a root although it is one")
        shot("6-mcp-roots")
        if os.path.exists(os.path.join(config_home, "autostart", "tarnwick.desktop")):
            drive.fail("the onboarding wrote an autostart entry")

        # Each settings section: one change, found in config.json. The repository left out at setup
        # is listed, tracking off, and is turned on here.
        open_tab(frame, "Repositories")
        drive.wait_for("the tracked count", lambda: label_showing(
            frame, "%d tracked · %d total" % (len(chosen), len(REPOS))))
        track = drive.wait_for("the left-out repository's tracking box", lambda: drive.find(
            frame, "check box", "Track " + left_out))
        if toggle_checked(track):
            drive.fail("the repository left out at setup is tracked in Settings")
        shot("settings-repositories-left-out")
        drive.press(track)
        wait_config(data, left_out + " tracked", lambda c: tracked_names(c) == list(REPOS))
        drive.wait_for("the tracked count", lambda: label_showing(
            frame, "%d tracked · %d total" % (len(REPOS), len(REPOS))))
        if not toggle_checked(track):
            drive.fail("the tracking box of " + left_out + " is not checked")
        shot("settings-repositories-turned-on")
        auto_track = drive.wait_for("auto-track", lambda: drive.find(frame, "check box",
                                                                     "Auto-track new repos on every scan"))
        drive.press(auto_track)
        wait_config(data, "auto-tracking off", lambda c: c["autoTrackNewRepos"] is False)
        shot("settings-repositories")

        open_tab(frame, "General")
        login = drive.wait_for("start at login", lambda: drive.find(frame, "check box", "Start at login"))
        drive.press(login)
        wait_config(data, "start at login", lambda c: c["startAtLogin"] is True)
        entry = os.path.join(config_home, "autostart", "tarnwick.desktop")
        drive.wait_for("the autostart entry", lambda: os.path.exists(entry))
        with open(entry) as f:
            if drive.BINARY not in f.read():
                drive.fail("the autostart entry does not start this program")
        interval = drive.wait_for("the scan interval picker", lambda: drive.find(frame, "combo box", "Scan interval"))
        if interval.name != "Scan interval":
            drive.fail("the scan interval picker is named %r" % interval.name)
        press_segment(frame, "Dark")
        wait_config(data, "the dark theme", lambda c: c["theme"] == "dark")
        shot("settings-general")

        open_tab(frame, "Reminders")
        drive.press_named(frame, "push button", "Increase Push after (min)")
        wait_config(data, "push after 135", lambda c: c["reminders"]["pushAfterMinutes"] == 135)
        shot("settings-reminders")

        open_tab(frame, "Sync & GitHub")
        drive.press(drive.wait_for("Wi-Fi only", lambda: drive.find(frame, "check box", "Wi-Fi only")))
        wait_config(data, "Wi-Fi only", lambda c: c["sync"]["wifiOnly"] is True)
        shot("settings-sync")

        open_tab(frame, "AI Summaries")
        press_segment(frame, "Anthropic (cloud)")
        wait_config(data, "the Anthropic provider", lambda c: c["ai"]["provider"] == "anthropic")
        drive.wait_for("the key field", lambda: drive.find(frame, "password text", "Anthropic API key"))
        shot("settings-ai")

        open_tab(frame, "Agent (MCP)")
        drive.press_named(frame, "push button", "Increase Max scan depth")
        wait_config(data, "scan depth 7", lambda c: c["agent"]["maxScanDepth"] == 7)
        shot("settings-agent")

        drive.quit_through_menu(app, frame, proc)
        with open(os.path.join(data, "repos.json")) as f:
            scanned = sorted({s.get("repoID", "").rsplit("/", 1)[-1] for s in json.load(f)})
        if not set(chosen) <= set(scanned):
            drive.fail("the first scan did not cover the chosen repositories: %r" % (scanned,))
        print("desktop test: onboarding and settings walked; screenshots in " + SHOTS)
    finally:
        drive.stop(proc, log)


if __name__ == "__main__":
    main()
