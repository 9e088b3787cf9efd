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

import collections
import ctypes
import ctypes.util
import json
import operator
import os
import struct
import subprocess
import sys
import time
import zlib

import dbus
import pyatspi
from gi.repository import Atspi, Gio, GLib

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


def home_env(home, unset=(), **extra):
    """The environment of a program run on a home of its own (its data, settings and socket under
    it): `extra` variables set, `unset` ones removed."""
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
               **extra)
    for variable in unset:
        env.pop(variable, None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def launch(home, log_name, unset=(), **extra):
    """Tarnwick started on home_env(home, unset, **extra), its output in SHOTS/log_name. Answers the
    process and the open log, whose name is its path; stop() ends both."""
    env = home_env(home, unset, **extra)
    log = open(os.path.join(SHOTS, log_name), "w")
    return subprocess.Popen([BINARY], env=env, stdout=log, stderr=subprocess.STDOUT), log


def stop(proc, log):
    """Ends a Tarnwick a driver gave up on (asked first, then killed) and closes its log; one that
    already quit is left as it ended."""
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if log is not None:
        log.close()


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and (app.name or "").lower() == "tarnwick":
            return app
    return None


_NULL_PATH = "/org/a11y/atspi/null"
_a11y_bus = None


def a11y_bus():
    """The accessibility bus, reached directly (through libdbus, in this thread, as libatspi does): a
    search asks each object for all its children in one call, where pyatspi asks for their count
    and then for each child by its index."""
    global _a11y_bus
    if _a11y_bus is None:
        address = dbus.SessionBus().call_blocking("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  "", ())
        _a11y_bus = dbus.bus.BusConnection(str(address))
    return _a11y_bus


Extents = collections.namedtuple("Extents", "x y width height")


class _States:
    """An object's states as the bus gives them, answering contains() as pyatspi's state set does."""

    def __init__(self, node, words):
        self.node, self.bits = node, sum(int(w) << (32 * i) for i, w in enumerate(words))

    def contains(self, state):
        return bool(self.bits >> int(state) & 1)

    def __getattr__(self, attribute):
        return getattr(self.node.real().getState(), attribute)


class Node:
    """An object met during a search, read straight off the bus. It answers what searches ask most
    (role, name, description, states, children) itself; anything else, and what a search gives
    back, is the pyatspi object, reached from its parent by its index and checked by its path."""

    def __init__(self, bus_name, path, parent=None, index=0, accessible=None):
        self.bus_name, self.path, self.parent_node, self.index = bus_name, path, parent, index
        self.accessible, self.kids = accessible, None

    def call(self, interface, method, signature="", *args):
        return a11y_bus().call_blocking(self.bus_name, self.path, interface, method, signature, args, timeout=10)

    def prop(self, name):
        return self.call("org.freedesktop.DBus.Properties", "Get", "ss", "org.a11y.atspi.Accessible", name)

    @property
    def name(self):
        return str(self.prop("Name"))

    @property
    def description(self):
        return str(self.prop("Description"))

    @property
    def childCount(self):  # noqa: N802 (pyatspi's name)
        return len(self.children())

    def getState(self):  # noqa: N802 (pyatspi's name)
        return _States(self, self.call("org.a11y.atspi.Accessible", "GetState"))

    def getRoleName(self):  # noqa: N802 (pyatspi's name)
        role = int(self.call("org.a11y.atspi.Accessible", "GetRole"))
        if 0 <= role < int(Atspi.Role.LAST_DEFINED) and role != int(Atspi.Role.EXTENDED):
            return Atspi.role_get_name(Atspi.Role(role))
        return str(self.call("org.a11y.atspi.Accessible", "GetRoleName"))

    def queryComponent(self):  # noqa: N802 (pyatspi's name)
        return self

    def getExtents(self, coord_type):  # noqa: N802 (pyatspi's name)
        x, y, width, height = self.call("org.a11y.atspi.Component", "GetExtents", "u", int(coord_type))
        return Extents(int(x), int(y), int(width), int(height))

    def children(self):
        if self.kids is None:
            refs = self.call("org.a11y.atspi.Accessible", "GetChildren")
            self.kids = [None if path == _NULL_PATH else Node(str(bus), str(path), self, i)
                         for i, (bus, path) in enumerate(refs)]
        return self.kids

    def __iter__(self):
        return iter(self.children())

    def real(self):
        """The pyatspi object; None when the tree changed under the search."""
        if self.accessible is None and self.parent_node is not None:
            parent = self.parent_node.real()
            child = parent.getChildAtIndex(self.index) if parent is not None else None
            if child is not None and child.path == self.path:
                self.accessible = child
        return self.accessible

    def __getattr__(self, attribute):
        real = self.real()
        if real is None:
            raise AttributeError("%s went while the search looked" % self.path)
        return getattr(real, attribute)


def node(accessible):
    """`accessible` as a Node, for a walk of its own over the tree."""
    return Node(accessible.app.bus_name, accessible.path, accessible=accessible)


_roles = {}


def role_name(accessible):
    """The accessible's role, asked of the program once: a role never changes, and the program
    never gives one object's id to another while it runs (its ids only count up). Every search
    asks each object it passes for its role, a round trip over the bus each time."""
    if isinstance(accessible, Node):
        key = (accessible.bus_name, accessible.path)
    elif accessible.app is None:
        return accessible.getRoleName()
    else:
        key = (accessible.app.bus_name, accessible.path)
    if key not in _roles:
        _roles[key] = accessible.getRoleName()
    return _roles[key]


def _walk(node, predicate, found, first):
    """Depth first from `node` itself, as pyatspi searches: a predicate that raises, or an object
    that goes meanwhile, counts as no match."""
    try:
        if predicate(node):
            found.append(node)
            if first:
                return True
    except Exception:
        pass
    try:
        children = node.children()
    except Exception:
        return False
    for child in children:
        if child is not None and _walk(child, predicate, found, first):
            return True
    return False


def _search(root, predicate, first):
    """The matches as pyatspi objects. A match that went before it was reached (the tree changed
    under the search) makes the search start again, a few times at most; then only the matches
    still there count."""
    for _ in range(3):
        top = node(root)
        found = []
        if first:
            if top.children():
                _walk(top, predicate, found, True)
        else:
            for child in top.children():
                if child is not None:
                    _walk(child, predicate, found, False)
        out = [n.real() for n in found]
        if all(a is not None for a in out):
            return out
    return [a for a in out if a is not None]


def find_descendant(root, predicate):
    """The first accessible at or under `root`, depth first, that `predicate` holds for; None when
    none does (or when `root` has no children, as pyatspi has it). pyatspi.findDescendant answers
    the same but, finding nothing, walks the whole tree again for every child of `root`."""
    out = _search(root, predicate, True)
    return out[0] if out else None


def find_all(root, predicate):
    """Every accessible under `root` that `predicate` holds for, depth first (pyatspi's
    findAllDescendants, read off the bus)."""
    return _search(root, predicate, False)


def find(root, role, name):
    return find_descendant(root, lambda a: a is not None and role_name(a) == role and a.name == name)


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def click(accessible):
    ext = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = ext.x + ext.width // 2, ext.y + ext.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def do_action(action, index):
    """Runs an accessible action. The application answers the call only once the action's handler
    has returned, which on a loaded machine can outlast the bus's reply timeout although the action
    was delivered and runs: such a missing reply is not a failure, and every caller then waits for
    the action's effect, which is what it checks."""
    try:
        action.doAction(index)
    except GLib.GError as error:
        if "Did not receive a reply" not in str(error):
            raise
        print("drive: no reply to action %r in time; waiting for its effect" % action.getName(index),
              file=sys.stderr)


def press(accessible):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "Press", "activate", "toggle"):
            do_action(action, i)
            return
    do_action(action, 0)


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
    return find_descendant(frame, lambda a: a is not None and role_name(a) == "label"
                                  and (a.name or "").startswith("Scan status: Scanned"))


# Pixels two captures of a settled window may differ by, on a 1440x900 screen (more on a larger
# one, as at twice the scale): a text cursor's blink, never a layout or a list filling in.
SETTLED_PIXELS = 160


def busy_showing(app):
    """A busy indicator on screen (the program's spinners are animations on the bus)."""
    return app is not None and find_descendant(
        app, lambda a: a is not None and role_name(a) == "animation" and showing(a)) is not None


class _Funcs(ctypes.Structure):
    _fields_ = [("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
                ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p), ("sub_image", ctypes.c_void_p),
                ("add_pixel", ctypes.c_void_p)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("f", _Funcs)]


class Frame:
    """One capture of a window: its size and its pixels as the X server gives them, four bytes a
    pixel (blue, green, red and a byte of padding that is no colour), row after row."""

    def __init__(self, width, height, bgrx):
        self.width, self.height, self.bgrx = width, height, bgrx

    def save(self, path):
        """Writes the capture as a PNG (8-bit RGB, each row unfiltered)."""
        rgb = bytearray(self.width * self.height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = self.bgrx[2::4], self.bgrx[1::4], self.bgrx[0::4]
        row = self.width * 3
        raw = b"".join(b"\0" + rgb[y * row:(y + 1) * row] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 3)) + chunk(b"IEND", b""))

    def pixels_changed(self, other):
        """How many pixels differ from `other`, a capture of the same size. Rows alike byte for byte
        are passed over whole; in the others each pixel's three colours are compared."""
        if self.bgrx == other.bgrx:
            return 0
        row = self.width * 4
        changed = 0
        for y in range(self.height):
            a, b = self.bgrx[y * row:(y + 1) * row], other.bgrx[y * row:(y + 1) * row]
            if a != b:
                changed += sum(map(operator.or_, map(operator.or_, map(operator.ne, a[0::4], b[0::4]),
                                                     map(operator.ne, a[1::4], b[1::4])),
                                   map(operator.ne, a[2::4], b[2::4])))
        return changed


class _Display:
    """The X server the driver runs on, reached in-process: a capture is one request on a socket
    already open instead of an ImageMagick process per capture."""

    def __init__(self):
        # A capture of the screen is a few megabytes, taken every tenth of a second while the window
        # settles, copied twice on its way in. Kept on the heap once it has grown, those buffers are
        # reused; left to the defaults, each is mapped fresh and faulted in page by page.
        libc = ctypes.CDLL(None)
        libc.mallopt(-3, 64 << 20)  # M_MMAP_THRESHOLD
        libc.mallopt(-1, 256 << 20)  # M_TRIM_THRESHOLD
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            fail("cannot open the X display %r" % os.environ.get("DISPLAY"))
        self.root = x11.XDefaultRootWindow(self.display)

    def size(self, window):
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x11.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                                     ctypes.byref(depth)):
            fail("the X server does not know the window %#x" % window)
        return width.value, height.value

    def grab(self, window=None):
        window = self.root if window is None else window
        width, height = self.size(window)
        image = self.x11.XGetImage(self.display, window, 0, 0, width, height, ~0 & 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            fail("the X server gave no image of the window %#x" % window)
        try:
            im = image.contents
            if (im.bits_per_pixel, im.byte_order, im.red_mask, im.green_mask, im.blue_mask) != \
                    (32, 0, 0xFF0000, 0x00FF00, 0x0000FF):
                fail("an X image format the capture does not read: %d bits, masks %#x %#x %#x"
                     % (im.bits_per_pixel, im.red_mask, im.green_mask, im.blue_mask))
            stride = im.bytes_per_line
            raw = ctypes.string_at(im.data, stride * height)
            if stride != width * 4:
                raw = b"".join(raw[y * stride:y * stride + width * 4] for y in range(height))
            return Frame(width, height, raw)
        finally:
            image.contents.f.destroy_image(ctypes.cast(image, ctypes.c_void_p))


_display = None


def display():
    global _display
    if _display is None:
        _display = _Display()
    return _display


def screen_scale():
    """The screen's area against 1440x900."""
    width, height = display().size(display().root)
    return max(1.0, width * height / (1440 * 900))


def grab(window=None):
    """The screen (or one X window, by its id) as it shows now."""
    return display().grab(None if window is None else int(window, 0) if isinstance(window, str) else window)


def capture(path, window=None):
    """Saves the screen (or one X window) as a PNG."""
    grab(window).save(path)


def settle(what, busy_ok=False, timeout=30.0):
    """Waits until the window has settled: captures in a row alike but for a text cursor's blink,
    and no busy indicator showing between them (unless `busy_ok`). Waits for that, never for a
    fixed time; a window that never settles fails the test with `what` and the reason. Gives the
    last capture.

    Looking for a busy indicator walks the program's whole tree over the bus, far dearer than a
    capture; so the window is looked over only once two captures agree, and a third capture alike
    after that look shows that nothing changed while it looked."""
    state = {"last": None, "looked": False, "why": "no capture yet"}
    app = None if busy_ok else application()
    allowed = SETTLED_PIXELS * screen_scale()

    def settled():
        previous, state["last"] = state["last"], grab()
        if previous is None:
            return False
        changed = previous.pixels_changed(state["last"])
        state["why"] = "%d pixels changed between two captures" % changed
        if changed > allowed:
            state["looked"] = False
            return False
        if state["looked"] or app is None:
            return True
        if busy_showing(app):
            state["why"] = "a busy indicator still shows"
            state["last"] = None
            return False
        state["looked"] = True
        return False

    deadline = time.monotonic() + timeout
    while not settled():
        if time.monotonic() > deadline:
            fail("the window never settled for %s (%s)" % (what, state["why"]))
        time.sleep(0.1)
    return state["last"]


def screenshot(path, busy_ok=False, timeout=30.0):
    """Saves the screen once the window has settled (see settle())."""
    settle(os.path.basename(path), busy_ok, timeout).save(path)


PANEL_ACTIONS = ["Open Dashboard", "Scan Now", "Sync Now", "Open Accounts", "Show Needs Attention",
                 "Open Agent Review", "Add Daily Note", "Generate Today Report", "Quit Tarnwick"]


def quit_through_menu(app, frame, proc):
    """File ▸ Quit Tarnwick, as a user would; the program must end with status 0 within a minute."""
    file_menu = wait_for("the File menu", lambda: find_descendant(
        frame, lambda a: a is not None and a.name in ("File", "&File")
        and role_name(a) in ("menu", "menu item")))
    press(file_menu)
    quit_item = wait_for("Quit Tarnwick", lambda: find_descendant(
        app, lambda a: a is not None and a.name == "Quit Tarnwick"
        and role_name(a) in ("menu item", "push button")))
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
    return find_descendant(frame, lambda a: a is not None and role_name(a) == "label" and a.name == title
                           and showing(a)) is not None


def sidebar_title(name):
    """A sidebar row's title: its name without the count of its badge ("Needs Attention, 2")."""
    title, _, count = (name or "").rpartition(", ")
    return title if title and count.isdigit() else (name or "")


def sidebar_row(sidebar, title):
    return find_descendant(sidebar, lambda a: a is not None and sidebar_title(a.name) == title
                           and role_name(a) == "page tab"
                           # a section heading ("Journal") is no tab
                           and a.getState().contains(pyatspi.STATE_SELECTABLE))


def scroll_into_view(sidebar, title):
    """Wheels the sidebar until the row `title` lies wholly inside it, as a user would before
    clicking it: in a small window the last rows start below its edge, and a click at such a row's
    centre lands on whatever is there instead."""
    def top():
        row = sidebar_row(sidebar, title)
        return None if row is None else row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y

    for _ in range(40):
        row = wait_for("the sidebar row " + title, lambda: sidebar_row(sidebar, title))
        ext = row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        side = sidebar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if ext.y < side.y:
            button = "4"  # wheel up
        elif ext.y + ext.height > side.y + side.height:
            button = "5"  # wheel down
        else:
            return
        subprocess.run(["xdotool", "mousemove", str(side.x + side.width // 2), str(side.y + side.height // 2),
                        "click", button], check=True)
        wait_for("the sidebar to scroll towards " + title, lambda: top() not in (None, ext.y), timeout=10)
    fail("the sidebar row %s never scrolled into view" % title)


def open_tab(frame, sidebar, title, settled=False):
    """Selects the sidebar row `title` and waits for its screen; with `settled`, for the window to
    settle too (lazy rows, spinners and hover). The row must show as selected as well: a label with
    the screen's title can show while another screen is open."""
    def opened():
        row = sidebar_row(sidebar, title)
        return row is not None and row.getState().contains(pyatspi.STATE_SELECTED) and screen_shown(frame, title)

    scroll_into_view(sidebar, title)
    click(sidebar_row(sidebar, title))
    wait_for("the " + title + " screen", opened)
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
    panel_button = wait_for("the tray panel", lambda: find_descendant(
        app, lambda a: a is not None and role_name(a) == "push button" and a.name == "Open Dashboard"
        and showing(a)))
    screenshot(os.path.join(SHOTS, "%s-tray-panel.png" % theme))
    press(panel_button)
    wait_for("the dashboard opened from the panel", lambda: screen_shown(frame, "Today"))


def run_pass(theme, with_tray):
    home, data = make_home("home-" + theme, theme)
    host = start_tray_host() if with_tray else None
    proc, log = launch(home, "tarnwick-" + theme + ".log")
    try:
        app = wait_for("tarnwick on the accessibility bus", application, 60)
        frame = wait_for("the main window", lambda: find(app, "frame", "Tarnwick"), 60)
        sidebar = wait_for("the sidebar", lambda: find(frame, "page tab list", "Tarnwick"))

        # Start-up scans once by itself; then the button starts another.
        wait_for("the start-up scan", lambda: scan_settled(frame), 120)
        press_named(frame, "push button", "Scan Now")
        wait_for("the scan to finish", lambda: scan_settled(frame), 120)

        for index, title in enumerate(TABS):
            open_tab(frame, sidebar, title)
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
        stop(proc, log)
        if host is not None:
            host.kill()
            host.wait()


def main():
    os.makedirs(SHOTS, exist_ok=True)
    themes = themes_to_run()
    for theme in themes:
        run_pass(theme, with_tray=theme == "light")
    print("desktop test: %d screenshots in %s" % (len(themes) * len(TABS), SHOTS))


if __name__ == "__main__":
    main()
