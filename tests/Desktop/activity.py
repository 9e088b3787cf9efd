#!/usr/bin/python3
"""Drives the repository screens of the real tarnwick: Activity (a row opened on its commits),
Needs Attention and Branches (after a sync, filtered), on two real repositories with a dirty
file each; one pass in the light theme, one in the dark, with a screenshot of each step.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
import pyatspi  # noqa: E402


def showing_named(frame, name, roles=None):
    def match(a):
        return (a is not None and a.name == name and drive.showing(a)
                and (roles is None or drive.role_name(a) in roles))
    return drive.find_descendant(frame, match)


def shot(theme, step):
    drive.screenshot(os.path.join(drive.SHOTS, "%s-%s.png" % (theme, step)))


def run_pass(theme):
    home, data = drive.make_home("activity-" + theme, theme)
    proc, log = drive.launch(home, "tarnwick-activity-" + theme + ".log")
    try:
        steps(theme)
    except SystemExit:
        # The picture of the moment it went wrong, beside the log.
        drive.screenshot(os.path.join(drive.SHOTS, "%s-failed.png" % theme))
        raise
    finally:
        drive.stop(proc, log)


def steps(theme):
    app = drive.wait_for("tarnwick on the accessibility bus", drive.application, 60)
    frame = drive.wait_for("the main window", lambda: drive.find(app, "frame", "Tarnwick"), 60)
    sidebar = drive.wait_for("the sidebar", lambda: drive.find(frame, "page tab list", "Tarnwick"))
    drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)

    # Activity: both repositories were committed to today; open alpha on its commits.
    drive.open_tab(frame, sidebar, "Activity")
    drive.wait_for("the Worked today section", lambda: showing_named(frame, "Worked today"), 30)
    drive.wait_for("the not-connected banner", lambda: showing_named(frame, "GitHub not connected"))
    # The header that opens a row is an expandable push button, not a check box.
    header = drive.wait_for("alpha's row", lambda: drive.find_descendant(
        frame, lambda a: a is not None and a.name == "alpha" and drive.showing(a)
        and drive.role_name(a) == "push button" and a.getState().contains(pyatspi.STATE_EXPANDABLE)))
    if header.getState().contains(pyatspi.STATE_EXPANDED):
        drive.fail("alpha's row is open before it is pressed")
    drive.press(header)
    drive.wait_for("alpha's recent commits", lambda: showing_named(frame, "Recent commits"), 30)
    drive.wait_for("alpha's row open", lambda: drive.find_descendant(
        frame, lambda a: a is not None and a.name == "alpha" and drive.showing(a)
        and drive.role_name(a) == "push button" and a.getState().contains(pyatspi.STATE_EXPANDED)))
    drive.wait_for("alpha's first commit", lambda: showing_named(frame, "Start alpha"), 30)
    shot(theme, "activity-open")

    # Needs Attention: the untracked note of each repository waits for a commit.
    drive.open_tab(frame, sidebar, "Needs Attention")
    drive.wait_for("the Needs Commit group", lambda: showing_named(frame, "Needs Commit"), 30)
    drive.wait_for("alpha's dirty count", lambda: showing_named(frame, "alpha 1 dirty"), 30)
    shot(theme, "needs-attention")

    # Branches: indexed by a sync; filter them by name.
    drive.open_tab(frame, sidebar, "Branches")
    drive.wait_for("the repository picker", lambda: showing_named(frame, "Repository"), 30)
    drive.press_named(frame, "push button", "Sync Now")
    drive.wait_for("the sync to end", lambda: drive.find(frame, "push button", "Sync Now") is not None
                   and drive.find(frame, "push button", "Sync Now").getState().contains(pyatspi.STATE_ENABLED),
                   120)
    # The screen reloads after the sync it started: the branches come, or the card saying none.
    drive.wait_for("the branch list", lambda: showing_named(frame, "main")
                   or showing_named(frame, "No branches indexed yet."), 60)
    shot(theme, "branches")
    field = drive.wait_for("the filter field", lambda: showing_named(frame, "Filter branches"))
    field.queryEditableText().setTextContents("zzz")
    drive.wait_for("the no-match line", lambda: showing_named(frame, "No branch matches “zzz”.")
                   or showing_named(frame, "No branches indexed yet."), 30)
    shot(theme, "branches-filtered")


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    for theme in ("light", "dark"):
        run_pass(theme)
    print("activity desktop test: screenshots in %s" % drive.SHOTS)


if __name__ == "__main__":
    main()
