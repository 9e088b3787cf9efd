#!/usr/bin/python3
"""An agent files a proposal over the real socket and the user confirms it in the real window.

Tarnwick starts on a temporary home whose configuration lets agents apply settings. An agent
client on the agent socket (newline-delimited JSON, as the bridge speaks it) calls a gated
settings tool without a token and is told to wait for the user, and files two cleanup plans beside
it; the driver opens Agent Review, checks that each card's controls name their proposal, looks at
exactly what would be applied and presses Confirm from the keyboard, after which the keyboard is on
that card's outcome; two more proposals arrive while the pointer rests on a Confirm, which stays
where it is until the pointer leaves; the agent reads its token with
get_proposal_status and repeats the call with it, and the card then says what was applied and that
it succeeded. Two git pushes applied before this start, one that git refused and one the process did
not survive, show how they ended. After the program quits, "config.json" holds the change and the
audit log tells the whole story. On the way the journal, MCP and reports screens
are used and photographed, the actions menu of a repository on Today is opened through its
accessible action, and the MCP screen's server switch, toggled through its accessible action,
stops the server; the bridge then says the running app's server is off and how to turn it on.
"""

import datetime
import json
import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402

import pyatspi  # noqa: E402

NEW_TIME = "07:45"


class Agent:
    """One connection to the agent socket; one request line, one reply line."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(30)
        self.sock.connect(path)
        self.buffer = b""
        self.count = 0

    def call(self, tool, args):
        self.count += 1
        line = json.dumps({"tool": tool, "args": args, "requestId": str(self.count)}) + "\n"
        self.sock.sendall(line.encode())
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                drive.fail("the agent socket closed before answering " + tool)
            self.buffer += chunk
        reply, self.buffer = self.buffer.split(b"\n", 1)
        answer = json.loads(reply)
        result = answer.get("result")
        if isinstance(result, str):
            result = json.loads(result)
        return answer.get("ok"), result, answer.get("error") or {}

    def close(self):
        self.sock.close()


def label_named(root, prefix):
    """A shown text whose name starts with `prefix`: a label, or a read-only text the keyboard can
    select in (a report, a tool call's arguments)."""
    return drive.find_descendant(root, lambda a: a is not None and drive.role_name(a) in ("label", "text")
                                  and (a.name or "").startswith(prefix) and drive.showing(a))


def readable(accessible):
    """The characters a screen reader gets through the text interface; None without one."""
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def controls_named(frame, prefix):
    """The names of the shown controls whose name starts with `prefix`."""
    return [a.name for a in drive.find_all(
        frame, lambda a: a is not None and (a.name or "").startswith(prefix) and drive.showing(a)
        and drive.role_name(a) in ("push button", "toggle button", "check box"))]


def confirm_of(frame, subject):
    """The Confirm button of the card whose proposal `subject` starts, if it is shown."""
    return drive.find_descendant(frame, lambda a: a is not None and drive.role_name(a) == "push button"
                                  and (a.name or "").startswith("Confirm: " + subject) and drive.showing(a))


def focused(frame):
    return drive.find_descendant(frame, lambda a: a is not None and a.getState().contains(pyatspi.STATE_FOCUSED)
                                  and drive.showing(a))


def open_tab(frame, sidebar, title, shot):
    drive.open_tab(frame, sidebar, title)
    if shot:
        drive.screenshot(os.path.join(drive.SHOTS, shot))


def scroll_down(frame, times=15, button="5"):
    """Turns the mouse wheel over the screen's column so that its lower cards come into view."""
    ext = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = ext.x + ext.width * 2 // 3, ext.y + ext.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(times), "--delay", "30", button],
                   check=True)
    drive.settle("the scrolled screen")


def socket_answers(path):
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    probe.settimeout(5)
    try:
        probe.connect(path)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def stop_server_through_switch(frame, sock_path):
    """Toggles the server switch the way assistive technology does (its toggle action, no click):
    the server stops, the box stays unchecked."""
    switch = drive.wait_for("the server switch", lambda: drive.find(frame, "check box", "Run MCP agent server"))
    drive.wait_for("the switch free to use", lambda: switch.getState().contains(pyatspi.STATE_ENABLED), 60)
    if not switch.getState().contains(pyatspi.STATE_CHECKED):
        drive.fail("the server switch does not show the running server")
    if not socket_answers(sock_path):
        drive.fail("the agent socket does not answer before the switch is turned off")
    action = switch.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if "toggle" not in names:
        drive.fail("the server switch offers no toggle action: %r" % (names,))
    drive.do_action(action, names.index("toggle"))
    drive.wait_for("the server to stop", lambda: not socket_answers(sock_path), 30)
    drive.wait_for("the switch to settle", lambda: switch.getState().contains(pyatspi.STATE_ENABLED), 30)
    if switch.getState().contains(pyatspi.STATE_CHECKED):
        drive.fail("the server switch shows checked after it was turned off")
    scroll_down(frame, 15, "4")  # back to the top, where the switch is
    drive.screenshot(os.path.join(drive.SHOTS, "mcp-stopped.png"))


def bridge_says_server_off(env):
    """The bridge, with the app running and its agent server switched off, says how to turn the
    server on rather than that Tarnwick is not running."""
    bridge = os.environ.get("TARNWICK_MCP_BINARY")
    if not bridge:
        drive.fail("TARNWICK_MCP_BINARY does not name the bridge")
    request = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                          "params": {"name": "list_accounts", "arguments": {}}}) + "\n"
    run = subprocess.run([bridge], env=env, input=request, capture_output=True, text=True, timeout=60)
    replies = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
    if len(replies) != 1:
        drive.fail("the bridge gave %r" % (run.stdout,))
    result = replies[0].get("result") or {}
    said = json.loads(result["content"][0]["text"]) if result.get("content") else {}
    error = said.get("error") or {}
    if not result.get("isError") or error.get("code") != "agent_server_off" \
            or "Run MCP agent server" not in error.get("message", ""):
        drive.fail("the bridge does not say the running app's server is off: %r" % (replies[0],))


def open_repo_actions(app, frame):
    """Opens a repository's actions menu (the button beside a row of Today) through the button's
    accessible action and finds its items on the bus; Escape closes it."""
    button = drive.wait_for("a repository's actions button", lambda: drive.find_descendant(
        frame, lambda a: a is not None and (a.name or "").startswith("Repo actions for ")))
    action = button.queryAction()
    names = [action.getName(i).lower().replace(" ", "") for i in range(action.nActions)]
    if "showmenu" not in names:
        drive.fail("the actions button offers no show-menu action: %r (%s)" % (names, drive.role_name(button)))
    drive.do_action(action, names.index("showmenu"))
    item = drive.wait_for("the actions menu's items", lambda: drive.find_descendant(
        app, lambda a: a is not None and a.name == "Copy path" and drive.role_name(a) == "menu item"
        and drive.showing(a)))
    if item is None:
        drive.fail("the actions menu did not open")
    drive.screenshot(os.path.join(drive.SHOTS, "today-repo-actions.png"))
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    drive.wait_for("the actions menu to close", lambda: not drive.showing(item) if item else True)


def make_agent_home():
    home, data = drive.make_home("home-agent", "light")
    path = os.path.join(data, "config.json")
    with open(path) as f:
        config = json.load(f)
    # The level that applies settings after a confirmation; the roots are the code folder.
    config["agent"] = {"enabled": True, "permissionLevel": 2, "allowedRoots": [os.path.join(home, "code")]}
    config["dailyReviewTime"] = "21:30"
    with open(path, "w") as f:
        json.dump(config, f)
    seed_earlier_pushes(data)
    return home, data


REJECTED = " ! [rejected]        main -> main (fetch first)\nerror: failed to push some refs to 'origin'"


def seed_earlier_pushes(data):
    """Two pushes applied in an earlier run: git refused one; the other was under way when that run
    ended, so only its start reached the trail."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)

    def at(minutes_ago):
        return (now - datetime.timedelta(minutes=minutes_ago)).strftime("%Y-%m-%dT%H:%M:%SZ")

    def proposal(pid, repo, minutes_ago):
        payload = json.dumps({"branch": "main", "repoId": repo, "remoteURL": "https://example.invalid/me/%s.git" % repo},
                             separators=(",", ":"), sort_keys=True)
        return {"argsFingerprint": "git_push|" + payload, "confirmationToken": "T-" + pid,
                "createdAt": at(minutes_ago), "evidence": [], "expiresAt": at(minutes_ago - 15), "id": pid,
                "intendedTool": "git_push", "kind": "safeGit", "payloadJSON": payload, "settledAt": at(minutes_ago - 2),
                "status": "applied", "summary": "Pushes %s (main) to its remote." % repo,
                "title": "git push — " + repo}

    def entry(eid, pid, repo, minutes_ago, status, detail, reason=None):
        e = {"actor": "claude", "argsSummary": "branch=main repoId=" + repo, "at": at(minutes_ago), "detail": detail,
             "id": eid, "proposalId": pid, "status": status, "tool": "git_push"}
        if reason:
            e["reason"] = reason
        return e

    with open(os.path.join(data, "proposals.json"), "w") as f:
        json.dump([proposal("P-REJECTED", "site", 50), proposal("P-CUT", "docs", 40)], f)
    with open(os.path.join(data, "agent_audit.json"), "w") as f:
        json.dump([entry("A1", "P-REJECTED", "site", 48, "started", "apply started"),
                   entry("A2", "P-REJECTED", "site", 48, "error", "error", REJECTED),
                   entry("A3", "P-CUT", "docs", 38, "started", "apply started")], f)


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    home, data = make_agent_home()
    proc, log = drive.launch(home, "tarnwick-agent.log")
    sock_path = os.path.join(data, "tarnwick-agent.sock")
    try:
        app = drive.wait_for("tarnwick on the accessibility bus", drive.application, 60)
        frame = drive.wait_for("the main window", lambda: drive.find(app, "frame", "Tarnwick"), 60)
        sidebar = drive.wait_for("the sidebar", lambda: drive.find(frame, "page tab list", "Tarnwick"))
        drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)
        drive.wait_for("the agent socket", lambda: os.path.exists(sock_path), 30)
        # Today drawn afresh, with the scanned repositories.
        open_tab(frame, sidebar, "Activity", None)
        open_tab(frame, sidebar, "Today", None)
        open_repo_actions(app, frame)

        # 1. The agent asks without a token: a pending proposal is filed.
        agent = Agent(sock_path)
        ok, _, error = agent.call("set_daily_review_time", {"time": NEW_TIME})
        if ok or error.get("code") != "confirmation_required":
            drive.fail("a gated call without a token was not held for confirmation: %r" % (error,))
        ok, pending, _ = agent.call("list_pending_proposals", {"status": "pending"})
        rows = pending if isinstance(pending, list) else (pending or {}).get("proposals", [])
        if not ok or len(rows) != 1:
            drive.fail("expected one pending proposal, got %r" % (pending,))
        proposal_id = rows[0]["proposalId"]
        # Two more proposals wait beside it: three cards, each with its own Confirm.
        for scope in ("today", "this week"):
            ok, _, error = agent.call("propose_cleanup_plan", {"scope": scope})
            if not ok:
                drive.fail("the agent could not file its cleanup plan: %r" % (error,))

        # 2. The user looks at exactly what would be applied and confirms it in the window, from the
        # keyboard: every control says which proposal it acts on, and after Confirm the keyboard
        # stays on that card's outcome, never on another card's Confirm or Reject.
        open_tab(frame, sidebar, "Agent Review", None)
        # Three pending cards, and the two earlier pushes, which can still be investigated.
        for control, count in (("Confirm", 3), ("Reject", 3), ("What exactly will be applied", 3),
                               ("Ask Claude to investigate", 5)):
            names = drive.wait_for("%d named %s controls" % (count, control), lambda control=control, count=count: (
                lambda found: found if len(found) == count else None)(controls_named(frame, control + ": ")))
            if len(set(names)) != count:
                drive.fail("the %s controls do not say which proposal they act on: %r" % (control, names))
        ours = "Apply set_daily_review_time"
        toggle = drive.wait_for("the applied-call preview", lambda: drive.find_descendant(
            frame, lambda a: a is not None and (a.name or "").startswith("What exactly will be applied: " + ours)
            and drive.role_name(a) in ("push button", "toggle button", "check box")))
        drive.press(toggle)
        drive.wait_for("the applied arguments", lambda: label_named(frame, "{"))
        drive.wait_for("the bound tool", lambda: label_named(frame, "set_daily_review_time"))
        drive.screenshot(os.path.join(drive.SHOTS, "agent-review-pending.png"))
        confirm = drive.wait_for("our Confirm", lambda: confirm_of(frame, ours))
        if NEW_TIME not in confirm.name:
            drive.fail("the Confirm of the review time does not name the time: %r" % confirm.name)
        confirm.queryComponent().grabFocus()
        drive.wait_for("Confirm focused", lambda: confirm.getState().contains(pyatspi.STATE_FOCUSED))
        subprocess.run(["xdotool", "key", "space"], check=True)
        feedback = drive.wait_for("the approval feedback", lambda: label_named(frame, "Approved — token issued ("))
        if not feedback.name.endswith("…), valid 15 min."):
            drive.fail("unexpected feedback: " + feedback.name)
        drive.wait_for("the approved pill", lambda: confirm_of(frame, ours) is None)
        landed = drive.wait_for("the keyboard on the card's outcome", lambda: (
            lambda f: f if f is not None and (f.name or "").startswith("Approved — token issued (") else None)(
            focused(frame)))
        if drive.role_name(landed) not in ("text", "label"):
            drive.fail("the outcome that has the focus is a %s" % drive.role_name(landed))
        if len(controls_named(frame, "Confirm: ")) != 2:
            drive.fail("the other two proposals lost their Confirm")
        drive.screenshot(os.path.join(drive.SHOTS, "agent-review-approved.png"))

        # 2b. Two more proposals arrive, newer, above the cards, while the pointer rests on a
        # Confirm: nothing moves under it. The screen counts them; the cards show once the pointer
        # has left the card.
        window = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)

        def in_view(a):
            # Inside the screen's scrolled column, not a card scrolled away above the title.
            e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return e.y > window.y + 100 and e.y + e.height < window.y + window.height - 60

        resting = drive.wait_for("a Confirm in view to rest the pointer on", lambda: next(iter(drive.find_all(
            frame, lambda a: a is not None and drive.role_name(a) == "push button"
            and (a.name or "").startswith("Confirm: ") and drive.showing(a) and in_view(a))), None))
        resting_name = resting.name
        before = resting.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(before.x + before.width // 2), str(before.y + before.height // 2)],
                       check=True)
        for scope in ("yesterday", "last week"):
            ok, _, error = agent.call("propose_cleanup_plan", {"scope": scope})
            if not ok:
                drive.fail("the agent could not file its cleanup plan: %r" % (error,))
        # The screen's own count, above the scrolled cards, says it has them.
        drive.wait_for("the screen to count the arrivals", lambda: drive.find_descendant(
            frame, lambda a: a is not None and a.name == "4 pending"), 30)
        drive.screenshot(os.path.join(drive.SHOTS, "agent-review-arriving-under-pointer.png"), busy_ok=True)
        still = drive.wait_for("the Confirm under the pointer", lambda: confirm_of(frame, resting_name[len("Confirm: "):]))
        after = still.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if (after.x, after.y) != (before.x, before.y):
            drive.fail("arriving proposals moved %r under the resting pointer from %d,%d to %d,%d"
                       % (resting_name, before.x, before.y, after.x, after.y))
        if len(controls_named(frame, "Confirm: ")) != 2:
            drive.fail("cards were drawn under the resting pointer")
        side = sidebar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(side.x + side.width // 2), str(side.y + side.height - 20)],
                       check=True)
        drive.wait_for("the arrived cards once the pointer left", lambda: len(controls_named(frame, "Confirm: ")) == 4)
        drive.screenshot(os.path.join(drive.SHOTS, "agent-review-arrived.png"))

        # 3. The agent reads its token and repeats the call with it; the token works once.
        ok, status, error = agent.call("get_proposal_status", {"proposalId": proposal_id})
        if not ok or status.get("status") != "approved" or not status.get("confirmationToken"):
            drive.fail("get_proposal_status gave no token: %r %r" % (status, error))
        token = status["confirmationToken"]
        # Found again: the cards were drawn afresh when the other proposals arrived.
        feedback = drive.wait_for("the approval feedback", lambda: label_named(frame, "Approved — token issued ("))
        if not feedback.name.startswith("Approved — token issued (" + token[:8] + "…"):
            drive.fail("the feedback does not show the token's prefix")
        ok, applied, error = agent.call("set_daily_review_time", {"time": NEW_TIME, "confirmationToken": token})
        if not ok:
            drive.fail("the confirmed call failed: %r" % (error,))
        ok, _, error = agent.call("set_daily_review_time", {"time": NEW_TIME, "confirmationToken": token})
        if ok:
            drive.fail("a spent token was accepted twice")
        agent.close()

        # 3b. Once applied, the card says what was applied and how it ended, not the token's offer;
        # the earlier pushes say how they ended too.
        drive.press_named(frame, "push button", "Refresh")
        drive.wait_for("the applied outcome", lambda: label_named(frame, "Succeeded."))
        if label_named(frame, "Approved — token issued ("):
            drive.fail("the applied card still offers its spent token")
        drive.wait_for("the heading of what was applied", lambda: drive.find_descendant(
            frame, lambda a: a is not None and (a.name or "").startswith("What was applied: " + ours)))
        drive.wait_for("the refused push", lambda: label_named(frame, "Failed: ! [rejected]"))
        drive.wait_for("the cut push", lambda: label_named(frame, "Interrupted — "))
        # Each card's pill says how its change ended: one applied, one failed, one interrupted.
        pills = {}
        for word in ("Applied", "Failed", "Interrupted"):
            pills[word] = drive.wait_for("the %s pill" % word, lambda word=word: [
                a for a in drive.find_all(frame, lambda a: a is not None and a.name == word)
                if drive.showing(a)])
        if len(pills["Applied"]) != 1:
            drive.fail("%d cards say Applied; only the settings change succeeded" % len(pills["Applied"]))
        drive.screenshot(os.path.join(drive.SHOTS, "agent-review-applied.png"))
        scroll_down(frame, 8)
        drive.screenshot(os.path.join(drive.SHOTS, "agent-review-outcomes.png"))

        # 4. The MCP screen lists the story; the journal and the reports are used once.
        open_tab(frame, sidebar, "MCP", None)
        drive.wait_for("the audit list", lambda: label_named(frame, "agent_review.confirm"))
        drive.screenshot(os.path.join(drive.SHOTS, "mcp-top.png"))
        scroll_down(frame)
        drive.screenshot(os.path.join(drive.SHOTS, "mcp-audit.png"))
        stop_server_through_switch(frame, sock_path)
        bridge_says_server_off(drive.home_env(home))
        open_tab(frame, sidebar, "Journal", None)
        drive.press_named(frame, "push button", "Pre-fill from activity")
        drive.wait_for("the pre-fill", lambda: label_named(frame, "Pre-filled from today's activity"))
        drive.press_named(frame, "push button", "Save")
        drive.wait_for("the save", lambda: label_named(frame, "Saved at "))
        drive.screenshot(os.path.join(drive.SHOTS, "journal-saved.png"))
        open_tab(frame, sidebar, "Reports", "reports-empty.png")
        drive.press_named(frame, "push button", "Generate today's report")
        # The save buttons exist before there is a report (hidden): wait for the preview first.
        preview = drive.wait_for("the report preview", lambda: label_named(frame, "Report preview"), 60)
        # A reader reads the report itself, not only the preview's name.
        spoken = readable(preview)
        if drive.role_name(preview) != "text" or not (spoken or "").strip():
            drive.fail("the report preview is not readable text: %s, %r" % (drive.role_name(preview), spoken))
        drive.press_named(frame, "push button", "Save Markdown")
        drive.wait_for("the saved banner", lambda: label_named(frame, "Saved: daily-"))
        drive.screenshot(os.path.join(drive.SHOTS, "reports-saved.png"))
        drive.press_named(frame, "push button", "Generate report V2")
        drive.wait_for("the report V2 preview", lambda: label_named(frame, "# Daily Report"))
        scroll_down(frame, 30)
        drive.screenshot(os.path.join(drive.SHOTS, "reports-v2.png"))

        drive.quit_through_menu(app, frame, proc)
    finally:
        drive.stop(proc, log)

    # 5. The file holds the change; the trail holds the whole story in order.
    with open(os.path.join(data, "config.json")) as f:
        saved = json.load(f)
        if saved.get("dailyReviewTime") != NEW_TIME:
            drive.fail("config.json does not hold the confirmed review time")
        if saved.get("agent", {}).get("enabled") is not False:
            drive.fail("config.json still has the agent server enabled after the switch turned it off")
    with open(os.path.join(data, "agent_audit.json")) as f:
        trail = sorted(json.load(f), key=lambda e: e["at"])
    story = [(e["tool"], e["status"]) for e in trail
             if e["tool"] in ("set_daily_review_time", "agent_review.confirm", "get_proposal_status")]
    expected_start = [("set_daily_review_time", "confirmation_required"), ("agent_review.confirm", "ok")]
    if story[:2] != expected_start or ("set_daily_review_time", "ok") not in story[2:]:
        drive.fail("the audit log misses part of the story: %r" % (story,))
    if not any(t == "get_proposal_status" for t, _ in story):
        drive.fail("the audit log misses the token read: %r" % (story,))
    reports = os.path.join(home, "Documents", "OrvelTarnwick", "Reports")
    if not any(n.startswith("daily-") and n.endswith(".md") for n in os.listdir(reports)):
        drive.fail("no Markdown report in " + reports)
    print("desktop agent review: proposal %s confirmed and applied; screenshots in %s" % (proposal_id, drive.SHOTS))


if __name__ == "__main__":
    main()
