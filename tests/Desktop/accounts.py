#!/usr/bin/python3
"""Adds a GitHub account through the real window against a fake GitHub API, syncs, and visits the
repository and GitHub screens.

A small HTTP server on 127.0.0.1 plays GitHub for the user "octo" (repositories octo/alpha and
octo/beta); tarnwick is pointed at it through TARNWICK_GITHUB_API_URL. The driver first presses
"Import from gh" with no gh installed and checks that the screen says why and adds no account; it
then types a display name and a token into the add-account sheet, waits for the card to show "Connected", presses
"Sync now", and then walks Projects, Git Alignment, GitHub Inventory and Repo Backlog, checking
what each shows and saving a screenshot of each. The token must never land in the data folder.
One pass in the light theme, one in the dark.
"""

import http.server
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
import pyatspi  # noqa: E402

TOKEN = "ghp_desktopTestToken0123456789"


class FakeGitHub(http.server.BaseHTTPRequestHandler):
    requests = []

    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        FakeGitHub.requests.append(path)
        if self.headers.get("Authorization", "") not in ("Bearer " + TOKEN, "token " + TOKEN):
            return self.reply(401, {"message": "Bad credentials"})
        if path == "/user":
            return self.reply(200, {"login": "octo", "avatar_url": "https://avatars.example/octo"})
        if path == "/user/repos":
            repos = []
            for name, private in (("alpha", False), ("beta", True)):
                repos.append({"name": name, "full_name": "octo/" + name, "owner": {"login": "octo"},
                              "private": private, "default_branch": "main",
                              "clone_url": "https://github.com/octo/%s.git" % name,
                              "ssh_url": "git@github.com:octo/%s.git" % name,
                              "html_url": "https://github.com/octo/" + name,
                              "updated_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - 7200))})
            return self.reply(200, repos)
        if path.endswith("/branches"):
            return self.reply(200, [{"name": "main", "commit": {"sha": "a1"}}])
        return self.reply(404, {"message": "Not Found"})


def start_fake():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeGitHub)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def named(root, name, roles=None):
    return drive.find_descendant(root, lambda a: a is not None and a.name == name
                                  and (roles is None or drive.role_name(a) in roles))


def showing_named(root, name):
    return any(drive.showing(a) for a in drive.find_all(root, lambda a: a is not None and a.name == name))


def type_into(field, text):
    drive.click(field)
    drive.wait_for("the focus in the field", lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


def shot(theme, index, title):
    drive.screenshot(os.path.join(drive.SHOTS, "accounts-%s-%02d-%s.png" % (theme, index, title.replace(" ", "_"))))


def run_pass(theme, api):
    home, data = drive.make_home("accounts-" + theme, theme)
    # alpha has GitHub as its remote, so the sync maps it; beta stays local.
    drive.git(os.path.join(home, "code", "alpha"), "remote", "add", "origin", "https://github.com/octo/alpha.git")
    proc, log = drive.launch(home, "accounts-" + theme + ".log", unset=("GITHUB_TOKEN", "GH_TOKEN", "TERMINAL"),
                             TARNWICK_GITHUB_API_URL=api, PATH="/usr/bin:/bin")
    try:
        app = drive.wait_for("tarnwick on the accessibility bus", drive.application, 60)
        frame = drive.wait_for("the main window", lambda: drive.find(app, "frame", "Tarnwick"), 60)
        sidebar = drive.wait_for("the sidebar", lambda: drive.find(frame, "page tab list", "Tarnwick"))
        drive.wait_for("the start-up scan", lambda: drive.scan_settled(frame), 120)

        drive.open_tab(frame, sidebar, "Accounts")
        drive.wait_for("the empty state", lambda: showing_named(frame, "No GitHub account connected."))
        shot(theme, 0, "Accounts_empty")
        # No gh here: the import says why and adds no account.
        drive.press_named(frame, "push button", "Import from gh")
        drive.wait_for("why the gh import added nothing", lambda: any(
            drive.showing(a) for a in drive.find_all(
                frame, lambda a: a is not None and drive.role_name(a) in ("label", "text") and (a.name or "").startswith(
                    ("The gh command-line tool was not found", "gh is installed but holds no")))), 120)
        drive.wait_for("the empty state after the import", lambda: showing_named(frame, "No GitHub account connected."))
        shot(theme, 0, "Accounts_gh_import_refused")
        drive.press_named(frame, "push button", "Add account")
        sheet = drive.wait_for("the add-account sheet", lambda: named(app, "Add GitHub account", ("dialog", "frame")))
        type_into(drive.wait_for("the display name field", lambda: named(sheet, "Display name", ("text", "entry"))),
                  "Work")
        type_into(drive.wait_for("the token field", lambda: named(sheet, "Personal Access Token",
                                                                   ("password text", "text", "entry"))), TOKEN)
        shot(theme, 1, "Add_sheet")
        drive.press_named(sheet, "push button", "Add")
        drive.wait_for("the connected account", lambda: showing_named(frame, "Connected"), 60)
        drive.wait_for("the login", lambda: showing_named(frame, "@octo"))
        shot(theme, 2, "Accounts_connected")

        drive.press_named(frame, "push button", "Sync now")
        drive.wait_for("the sync to be recorded", lambda: any(
            drive.showing(a) for a in drive.find_all(
                frame, lambda a: a is not None and (a.name or "").startswith("synced "))), 120)
        drive.wait_for("the repository count", lambda: showing_named(frame, "2"))
        shot(theme, 3, "Accounts_synced")

        for index, (title, expect) in enumerate((("Projects", "alpha"), ("Git Alignment", "Local ↔ Remote"),
                                                 ("GitHub Inventory", "octo/beta"), ("Repo Backlog", "Remote Only")),
                                                start=4):
            drive.open_tab(frame, sidebar, title)
            drive.wait_for(expect + " on " + title, lambda: showing_named(frame, expect), 60)
            shot(theme, index, title)

        drive.quit_through_menu(app, frame, proc)
        for root, _, files in os.walk(data):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    if TOKEN.encode() in f.read():
                        drive.fail("the token was written to " + os.path.join(root, name))
        with open(os.path.join(drive.SHOTS, "accounts-" + theme + ".log"), "rb") as f:
            if TOKEN.encode() in f.read():
                drive.fail("the token reached the log")
        if "/user/repos" not in FakeGitHub.requests:
            drive.fail("the sync never listed the repositories")
    finally:
        drive.stop(proc, log)


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    server = start_fake()
    api = "http://127.0.0.1:%d" % server.server_address[1]
    try:
        for theme in ("light", "dark"):
            run_pass(theme, api)
    finally:
        server.shutdown()
    print("desktop test: accounts driver done, screenshots in %s" % drive.SHOTS)


if __name__ == "__main__":
    main()
