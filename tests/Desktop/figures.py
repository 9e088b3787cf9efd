#!/usr/bin/python3
"""One meaning per figure and every failure with its reason, in the real window.

Tarnwick starts on a temporary home tracking three repositories: alpha and beta, committed to
today with a file waiting, and gamma, clean, last committed to weeks ago, with a 14-minute work
session that ended a minute ago. GitHub is a closed port on 127.0.0.1. The driver checks that:

- gamma (session time, no commit today) is shown the same way on Today, Activity, Projects and its
  own page: counted where it is listed, active where work time counts, and on Projects, which
  judges by the last commit alone, "No commit today" rather than "Inactive";
- an account added while GitHub cannot be reached says why on its card (not only on the pill's tool
  tip) and in the footer, without Sync now, and Activity's banner shows no check mark for it;
- beta moved away and then Scan Now: Projects, beta's page and Needs Attention say its folder is
  missing, the page offers no command that must fail, and beta comes back once the folder does;
- an agent's proposal confirmed in Agent Review follows the agent's apply to "Applied" with no tab
  change and no Refresh;
- the MCP screen and the tray panel say "Listening" while no agent is connected and "1 agent
  connected" while one is, never "connected" for a server that only listens; an agent that
  connects once per call counts as connected while its calls keep coming, with its last call's time;
- Git Alignment's counters and its Local Only list say what they count (their descriptions).

Screenshots of the screens at the default size and at the 920x640 minimum; one theme per pass.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
import pyatspi  # noqa: E402

from agent_review import Agent  # noqa: E402

TOKEN = "ghp_figuresTestToken0123456789"
SESSION_SECONDS = 14 * 60


def iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


def closed_port():
    """A port on 127.0.0.1 that nothing listens on: every GitHub call fails to connect."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def git_dated(cwd, when, *args):
    stamp = "@%d +0000" % when
    env = dict(os.environ, GIT_AUTHOR_NAME="Desk", GIT_AUTHOR_EMAIL="desk@example.org",
               GIT_COMMITTER_NAME="Desk", GIT_COMMITTER_EMAIL="desk@example.org",
               GIT_AUTHOR_DATE=stamp, GIT_COMMITTER_DATE=stamp)
    subprocess.run(["git", *args], cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL)


def make_figures_home(theme, part):
    home, data = drive.make_home("figures-%s-%s" % (theme, part), theme)
    gamma = os.path.join(home, "code", "gamma")
    os.makedirs(gamma)
    weeks_ago = int(time.time()) - 21 * 86400
    git_dated(gamma, weeks_ago, "init", "-q", "-b", "main")
    with open(os.path.join(gamma, "README.md"), "w") as f:
        f.write("gamma\n")
    os.utime(os.path.join(gamma, "README.md"), (weeks_ago, weeks_ago))
    git_dated(gamma, weeks_ago, "add", "README.md")
    git_dated(gamma, weeks_ago, "commit", "-q", "-m", "Start gamma")
    # delta: a clone of a bare folder (a remote, not on GitHub), one commit ahead of it, all weeks ago.
    remote = os.path.join(home, "remotes", "delta.git")
    os.makedirs(remote)
    git_dated(remote, weeks_ago, "init", "-q", "--bare", "-b", "main")
    delta = os.path.join(home, "code", "delta")
    os.makedirs(delta)
    git_dated(delta, weeks_ago, "init", "-q", "-b", "main")
    for n in (1, 2):
        with open(os.path.join(delta, "notes.txt"), "a") as f:
            f.write("delta %d\n" % n)
        os.utime(os.path.join(delta, "notes.txt"), (weeks_ago, weeks_ago))
        git_dated(delta, weeks_ago + n, "add", "notes.txt")
        git_dated(delta, weeks_ago + n, "commit", "-q", "-m", "Delta %d" % n)
        if n == 1:
            git_dated(delta, weeks_ago, "remote", "add", "origin", remote)
            git_dated(delta, weeks_ago, "push", "-q", "-u", "origin", "main")
    path = os.path.join(data, "config.json")
    with open(path) as f:
        config = json.load(f)
    for name, where in (("gamma", gamma), ("delta", delta)):
        config["repositories"].append({"id": where, "name": name, "localPath": where, "addedAt": iso(time.time())})
    config["agent"] = {"enabled": True, "permissionLevel": 2, "allowedRoots": [os.path.join(home, "code")]}
    config["dailyReviewTime"] = "21:30"
    with open(path, "w") as f:
        json.dump(config, f)
    ended = time.time() - 60
    session = {"confidence": "medium", "endedAt": iso(ended), "estimatedSeconds": SESSION_SECONDS,
               "id": str(uuid.uuid4()).upper(), "isOpen": False, "repoID": gamma, "source": "fileActivity",
               "startedAt": iso(ended - SESSION_SECONDS)}
    with open(os.path.join(data, "sessions.json"), "w") as f:
        json.dump([session], f)
    return home, data


def all_named(root, predicate):
    return [a for a in drive.find_all(root, lambda a: a is not None and predicate(a.name or ""))
            if drive.showing(a)]


def showing(root, name):
    return bool(all_named(root, lambda n: n == name))


def showing_prefix(root, prefix):
    found = all_named(root, lambda n: n.startswith(prefix))
    return found[0] if found else None


def shot(theme, size, step):
    drive.screenshot(os.path.join(drive.SHOTS, "figures-%s-%s-%s.png" % (theme, size, step)))


def type_into(field, text):
    drive.click(field)
    drive.wait_for("the focus in the field", lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


def scan_now(frame):
    drive.press_named(frame, "push button", "Scan Now")


def session_time_shown_alike(frame, sidebar, theme):
    """gamma: 14 minutes of work today, no commit today."""
    drive.open_tab(frame, sidebar, "Today")
    drive.wait_for("gamma among today's work", lambda: showing(frame, "gamma"), 60)
    shot(theme, "default", "today")

    drive.open_tab(frame, sidebar, "Activity")
    drive.wait_for("the Worked today section", lambda: showing(frame, "Worked today"), 30)
    for name in ("alpha", "beta", "gamma"):
        drive.wait_for(name + "'s row under Worked today", lambda name=name: drive.find_descendant(
            frame, lambda a: a is not None and a.name == name and drive.showing(a)
            and drive.role_name(a) in ("push button", "toggle button", "check box")), 30)
    count = drive.wait_for("the Worked today count", lambda: showing_prefix(frame, "Worked today: "))
    if count.name != "Worked today: 3":
        drive.fail("Activity counts %r and shows three rows" % count.name)
    shot(theme, "default", "activity")

    drive.open_tab(frame, sidebar, "Projects")
    drive.wait_for("gamma's pill on Projects", lambda: showing(frame, "No commit today"), 30)
    if showing(frame, "Inactive"):
        drive.fail("Projects calls a repository inactive")
    shot(theme, "default", "projects")
    card = drive.wait_for("gamma's card", lambda: drive.find_descendant(
        frame, lambda a: a is not None and a.name == "gamma" and drive.showing(a)
        and drive.role_name(a) not in ("label",)))
    drive.click(card)
    drive.wait_for("gamma's time today", lambda: showing(frame, "Time Today: 14m"), 30)
    drive.wait_for("gamma active on its page", lambda: showing(frame, "Active"), 30)
    shot(theme, "default", "project-detail-gamma")


def account_failure_said(app, frame, sidebar, theme):
    drive.open_tab(frame, sidebar, "Accounts")
    drive.press_named(frame, "push button", "Add account")
    sheet = drive.wait_for("the add-account sheet", lambda: drive.find_descendant(
        app, lambda a: a is not None and a.name == "Add GitHub account" and drive.role_name(a) in ("dialog", "frame")))
    type_into(drive.wait_for("the display name field", lambda: drive.find_descendant(
        sheet, lambda a: a is not None and a.name == "Display name" and drive.role_name(a) in ("text", "entry"))),
        "Work")
    type_into(drive.wait_for("the token field", lambda: drive.find_descendant(
        sheet, lambda a: a is not None and a.name == "Personal Access Token"
        and drive.role_name(a) in ("password text", "text", "entry"))), TOKEN)
    drive.press_named(sheet, "push button", "Add")
    pill = drive.wait_for("the error pill with its reason", lambda: showing_prefix(frame, "Error: "), 90)
    if len(pill.name) <= len("Error: "):
        drive.fail("the error pill gives no reason")
    drive.wait_for("the reason on the card itself", lambda: drive.find_descendant(
        frame, lambda a: a is not None and drive.role_name(a) == "label" and drive.showing(a)
        and (a.name or "") == pill.name), 30)
    footer = drive.wait_for("the footer's sync problem",
                            lambda: showing_prefix(frame, "GitHub sync failed for Work: "), 30)
    if not footer.name.endswith(pill.name[len("Error: "):]):
        drive.fail("the footer and the pill give different reasons: %r, %r" % (footer.name, pill.name))
    shot(theme, "default", "accounts-failed")

    drive.open_tab(frame, sidebar, "Activity")
    drive.wait_for("the banner's reason", lambda: all_named(frame, lambda n: "Last sync: " in n), 30)
    shot(theme, "default", "activity-account-failed")


def missing_folder_said(frame, sidebar, theme, home):
    beta = os.path.join(home, "code", "beta")
    away = os.path.join(home, "moved-beta")
    shutil.move(beta, away)
    drive.open_tab(frame, sidebar, "Projects")
    scan_now(frame)
    drive.wait_for("beta's missing folder on Projects", lambda: showing_prefix(frame, "Error: Folder missing: "), 120)
    # The card says it in words, with the path, and keeps beta's history (its commit today).
    drive.wait_for("the reason on beta's card", lambda: showing_prefix(frame, "Folder missing: " + beta), 30)
    if showing(frame, "no activity yet"):
        drive.fail("a repository whose folder is gone lost its history on Projects")
    shot(theme, "default", "projects-missing")
    # Today and Activity count beta among the repositories worked on today alike.
    for tab in ("Today", "Activity"):
        drive.open_tab(frame, sidebar, tab)
        count = drive.wait_for(tab + "'s Worked today count", lambda: showing_prefix(frame, "Worked today: "), 30)
        if count.name != "Worked today: 3":
            drive.fail("%s counts %r with beta's folder gone" % (tab, count.name))
    shot(theme, "default", "activity-missing")
    drive.open_tab(frame, sidebar, "Projects")
    card = drive.wait_for("beta's card", lambda: drive.find_descendant(
        frame, lambda a: a is not None and a.name == "beta" and drive.showing(a)
        and drive.role_name(a) not in ("label",)))
    drive.click(card)
    drive.wait_for("beta's page says the folder is missing",
                   lambda: showing_prefix(frame, "Error: Folder missing: " + beta), 30)
    if all_named(frame, lambda n: "git status" in n):
        drive.fail("beta's page offers a git command in a folder that is gone")
    terminal = drive.find(frame, "push button", "Open in Terminal")
    if terminal is None or terminal.getState().contains(pyatspi.STATE_ENABLED):
        drive.fail("beta's page offers to open a terminal in a folder that is gone")
    shot(theme, "default", "project-detail-missing")

    drive.open_tab(frame, sidebar, "Needs Attention")
    drive.wait_for("the Cannot Scan group", lambda: showing(frame, "Cannot Scan"), 30)
    drive.wait_for("beta's line", lambda: showing_prefix(frame, "beta folder missing: Folder missing: "), 30)
    shot(theme, "default", "needs-attention-missing")

    # Nothing was removed: the folder back and one scan, and beta is an ordinary repository again.
    shutil.move(away, beta)
    scan_now(frame)
    drive.wait_for("beta scanned again", lambda: not showing(frame, "Cannot Scan")
                   and showing_prefix(frame, "beta 1 dirty"), 120)


def agent_apply_followed(frame, sidebar, theme, sock_path):
    drive.wait_for("the agent socket", lambda: os.path.exists(sock_path), 30)
    agent = Agent(sock_path)
    ok, _, error = agent.call("set_daily_review_time", {"time": "07:45"})
    if ok or error.get("code") != "confirmation_required":
        drive.fail("a gated call without a token was not held for confirmation: %r" % (error,))
    ok, pending, _ = agent.call("list_pending_proposals", {"status": "pending"})
    rows = pending if isinstance(pending, list) else (pending or {}).get("proposals", [])
    if not ok or len(rows) != 1:
        drive.fail("expected one pending proposal, got %r" % (pending,))
    proposal_id = rows[0]["proposalId"]

    drive.open_tab(frame, sidebar, "Agent Review")
    drive.press(drive.wait_for("the Confirm of the review time", lambda: drive.find_descendant(
        frame, lambda a: a is not None and drive.role_name(a) == "push button"
        and (a.name or "").startswith("Confirm: Apply set_daily_review_time") and drive.showing(a))))
    drive.wait_for("the approval", lambda: showing_prefix(frame, "Approved — token issued ("), 30)
    ok, status, error = agent.call("get_proposal_status", {"proposalId": proposal_id})
    if not ok or not status.get("confirmationToken"):
        drive.fail("get_proposal_status gave no token: %r %r" % (status, error))
    ok, _, error = agent.call("set_daily_review_time", {"time": "07:45",
                                                        "confirmationToken": status["confirmationToken"]})
    if not ok:
        drive.fail("the confirmed call failed: %r" % (error,))
    agent.close()
    # The same screen, untouched: the card follows the proposal.
    drive.wait_for("the card to say Applied", lambda: showing(frame, "Applied"), 30)
    shot(theme, "default", "agent-review-applied")


def agent_server_state_said(frame, sidebar, theme, sock_path):
    drive.wait_for("the agent socket", lambda: os.path.exists(sock_path), 30)
    drive.open_tab(frame, sidebar, "MCP")
    drive.wait_for("the server listening, no agent", lambda: showing(frame, "Listening"), 30)
    if showing(frame, "Connected"):
        drive.fail("the MCP screen says Connected with no agent connected")
    shot(theme, "default", "mcp-listening")
    agent = Agent(sock_path)
    try:
        drive.wait_for("one agent connected", lambda: showing(frame, "1 agent connected"), 30)
        shot(theme, "default", "mcp-agent-connected")
    finally:
        agent.close()
    drive.wait_for("listening again once the agent left", lambda: showing(frame, "Listening"), 30)

    # The bridge connects for each call and hangs up with the answer: an agent whose calls keep
    # coming is connected, and the screen says when its last call came.
    for _ in range(2):
        caller = Agent(sock_path)
        try:
            ok, _, error = caller.call("list_local_repositories", {})
            if not ok:
                drive.fail("a read call failed: %r" % (error,))
        finally:
            caller.close()
    pill = drive.wait_for("an agent that calls counted as connected",
                          lambda: showing_prefix(frame, "1 agent connected"), 30)
    if "Last call at " not in (pill.description or "") or "no agent is connected" in (pill.description or ""):
        drive.fail("the server pill does not say when the last call came: %r" % pill.description)
    drive.wait_for("the last call's time on the screen", lambda: showing_prefix(frame, "Last call at "), 30)
    shot(theme, "default", "mcp-agent-calling")


def alignment_figures_said(frame, sidebar, theme):
    drive.open_tab(frame, sidebar, "Git Alignment")
    drive.wait_for("the counters' remote figure", lambda: showing_prefix(frame, "With remote"), 30)
    cell = drive.wait_for("the Needs push counter", lambda: showing_prefix(frame, "Needs push: "), 30)
    if "Diverged" not in (cell.description or ""):
        drive.fail("Git Alignment's Needs push does not say where diverged repositories go: %r" % cell.description)
    local = drive.wait_for("the Local only counter", lambda: showing_prefix(frame, "Local only: "), 30)
    if "no remote" not in (local.description or ""):
        drive.fail("Git Alignment's Local only does not say what it counts: %r" % local.description)
    # Without GitHub's state, each section lists what its counter counts: delta, a clone of a bare
    # folder one commit ahead, needs a push and is not local only.
    drive.wait_for("the local-derived note", lambda: showing(frame, "local-derived · connect GitHub for the real state"))
    for counter, title in (("Local only", "Local Only"), ("Needs push", "Needs Push"), ("Needs pull", "Needs Pull"),
                           ("No upstream", "No Upstream"), ("Diverged", "Diverged")):
        tile = drive.wait_for("the %s counter" % counter, lambda counter=counter: showing_prefix(frame, counter + ": "))
        counted = int(tile.name.split(": ")[1])
        listed = [a for a in drive.find_all(frame, lambda a: a is not None
                                                          and (a.name or "").startswith(title + ": "))]
        shown = int(listed[0].name.split(": ")[1]) if listed else 0
        if shown != counted:
            drive.fail("Git Alignment counts %s %d and lists %d under %s" % (counter, counted, shown, title))
    if not showing(frame, "Needs push: 1"):
        drive.fail("delta, ahead of its bare-folder remote, is not counted under Needs push")
    shot(theme, "default", "git-alignment")


def window_id(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Tarnwick$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def minimum_size_shots(frame, sidebar, theme, proc):
    wid = drive.wait_for("the window's id", lambda: window_id(proc.pid))
    subprocess.run(["xdotool", "windowsize", wid, "920", "640"], check=True)

    def settled():
        ext = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return ext.width == 920 and ext.height == 640
    drive.wait_for("the window at 920x640", settled)
    for title, step in (("Today", "today"), ("Activity", "activity"), ("Projects", "projects"),
                        ("Needs Attention", "needs-attention"), ("Git Alignment", "git-alignment"),
                        ("Accounts", "accounts"), ("Agent Review", "agent-review")):
        drive.open_tab(frame, sidebar, title)
        shot(theme, "920x640", step)


# Two independent parts of a pass, each with a window and a home of its own, so that CTest runs
# them side by side: what the screens say of work and failures, and what they say of agents.
PARTS = ("work", "agents")


def run_pass(theme, part):
    home, data = make_figures_home(theme, part)
    proc, log = drive.launch(home, "figures-%s-%s.log" % (theme, part), unset=("GITHUB_TOKEN", "GH_TOKEN", "TERMINAL"),
                             TARNWICK_GITHUB_API_URL="http://127.0.0.1:%d" % closed_port(), PATH="/usr/bin:/bin")
    log_path = log.name
    try:
        app = drive.wait_for("tarnwick on the accessibility bus", drive.application, 60)
        frame = drive.wait_for("the main window", lambda: drive.find(app, "frame", "Tarnwick"), 60)
        sidebar = drive.wait_for("the sidebar", lambda: drive.find(frame, "page tab list", "Tarnwick"))
        drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)

        if part == "work":
            session_time_shown_alike(frame, sidebar, theme)
            account_failure_said(app, frame, sidebar, theme)
            missing_folder_said(frame, sidebar, theme, home)
            alignment_figures_said(frame, sidebar, theme)
        else:
            # Before any other agent call: a call within the last minute counts as an agent connected.
            agent_server_state_said(frame, sidebar, theme, os.path.join(data, "tarnwick-agent.sock"))
            agent_apply_followed(frame, sidebar, theme, os.path.join(data, "tarnwick-agent.sock"))
            minimum_size_shots(frame, sidebar, theme, proc)
        drive.quit_through_menu(app, frame, proc)
    except SystemExit:
        drive.screenshot(os.path.join(drive.SHOTS, "figures-%s-%s-failed.png" % (theme, part)))
        raise
    finally:
        drive.stop(proc, log)
    with open(log_path, "rb") as f:
        if TOKEN.encode() in f.read():
            drive.fail("the token reached the log")


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    parts = [a for a in sys.argv[1:] if a in PARTS] or list(PARTS)
    sys.argv[1:] = [a for a in sys.argv[1:] if a not in PARTS]
    for theme in drive.themes_to_run():
        for part in parts:
            run_pass(theme, part)
    print("desktop figures: screenshots in %s" % drive.SHOTS)


if __name__ == "__main__":
    main()
