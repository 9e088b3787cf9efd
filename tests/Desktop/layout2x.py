#!/usr/bin/python3
"""Nothing is cut off at twice the scale either: the smallest window with QT_SCALE_FACTOR=2.

The same awkward home as the layout driver (a name of 73 characters, a branch of nearly a hundred,
a path five dozen folders deep, an agent's unbroken argument and a 200-character tool name), on an
X screen large enough for the 920x640 minimum at twice the scale. A few representative tabs are
checked by the same rules: no shown element past the window's right edge, the whole argument
inside the window in Agent Review, and no "cut off:" line in the program's log. Each is
photographed.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
import layout  # noqa: E402

import pyatspi  # noqa: E402

SCALE = 2
TABS = ["Today", "Projects", "Git Alignment", "GitHub Inventory", "Reports", "Agent Review", "MCP", "Repositories"]


class Units:
    """The accessibility bus may report extents in the window's own points or in screen pixels;
    the X tools always take pixels. `factor` turns the one into the other."""
    factor = 1


def pixel_click(accessible):
    ext = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x = int((ext.x + ext.width / 2) * Units.factor)
    y = int((ext.y + ext.height / 2) * Units.factor)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def pixel_scroll(frame, times=15, button="5"):
    ext = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x = int((ext.x + ext.width * 2 / 3) * Units.factor)
    y = int((ext.y + ext.height / 2) * Units.factor)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(times), "--delay", "30", button],
                   check=True)
    drive.settle("the scrolled screen")


def resize_scaled(frame, wid, size):
    pixels = (size[0] * SCALE, size[1] * SCALE)
    subprocess.run(["xdotool", "windowsize", wid, str(pixels[0]), str(pixels[1])], check=True)

    def settled():
        ext = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        for factor in (1, SCALE):
            if ext.width * factor == pixels[0] and ext.height * factor == pixels[1]:
                Units.factor = factor
                return True
        return False
    drive.wait_for("the window at %dx%d pixels" % pixels, settled)
    # Qt 6.4's bridge gives a widget's place in the window's own points, not in screen pixels:
    # a screen reader's click at that place lands at half the distance. Said in the log, so a
    # toolkit that reports pixels shows up here.
    print("desktop layout at 2x: the accessibility bus reports %s" %
          ("screen pixels" if Units.factor == 1 else "points (x%d to screen pixels)" % Units.factor))
    drive.settle("the window at %dx%d pixels" % pixels)


def main():
    os.makedirs(drive.SHOTS, exist_ok=True)
    # The layout driver's helpers click and scroll through these: in pixels here.
    drive.click = pixel_click
    layout.scroll_down = pixel_scroll
    home, data = layout.make_layout_home("light")
    proc, log = drive.launch(home, "tarnwick-layout-2x.log", QT_SCALE_FACTOR=str(SCALE))
    log_path = log.name
    sock_path = os.path.join(data, "tarnwick-agent.sock")
    problems = []
    try:
        app, frame, sidebar, wid = layout.open_with_agent_work(proc, sock_path)

        resize_scaled(frame, wid, layout.MINIMUM)
        for index, title in enumerate(TABS):
            drive.open_tab(frame, sidebar, title, settled=True)
            for role, name, over in layout.overflowing(frame):
                problems.append("%s: %s %r ends %d px past the window" % (title, role, name, over))
            layout.shot(wid, "2x-920x640-%02d-%s.png" % (index, layout.file_name(title)))
            if title == "Agent Review":
                layout.check_agent_review(frame, wid, problems, "2x-920x640-%02db-Agent_Review_arguments.png" % index)
            if title == "Projects":
                layout.open_project_detail(frame)
                for role, name, over in layout.overflowing(frame):
                    problems.append("Project detail: %s %r ends %d px past the window" % (role, name, over))
                layout.shot(wid, "2x-920x640-%02db-Project_detail.png" % index)

        drive.quit_through_menu(app, frame, proc)
    finally:
        drive.stop(proc, log)
    with open(log_path) as f:
        problems += ["2x: " + line.strip() for line in f if "cut off:" in line]
    if problems:
        drive.fail("cut off at the minimum window at twice the scale:\n  " + "\n  ".join(problems))
    print("desktop layout at 2x: %d tabs fit 920x640 points; screenshots in %s" % (len(TABS), drive.SHOTS))


if __name__ == "__main__":
    main()
